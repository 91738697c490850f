zt7_add_bench(bench_latency SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/latency_bench.cpp LIBS zt7core zt7simcore)
