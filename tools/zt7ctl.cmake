# Command-line slave of the shared variables: list, get, set, watch, Status commands. Links the
# driver's library for its table of setting limits only.
add_executable(zt7ctl
  ${CMAKE_CURRENT_LIST_DIR}/zt7ctl/zt7ctl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zt7ctl/lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zt7ctl/usage.cpp)
target_link_libraries(zt7ctl PRIVATE zt7core)
target_compile_definitions(zt7ctl PRIVATE ZT7_VERSION_TEXT="ZT7.${PROJECT_VERSION}")
