# zt7_man_page(target "what it is"): man/<program>.1.gz from the program's --help, made with
# help2man after every link and installed to share/man/man1. Without help2man the build goes on
# without man pages and says so once.
find_program(ZT7_HELP2MAN help2man)
find_program(ZT7_GZIP gzip)
if(NOT ZT7_HELP2MAN OR NOT ZT7_GZIP)
  message(STATUS "help2man or gzip not found: no man pages (apt install help2man)")
endif()

function(zt7_man_page target description)
  if(NOT ZT7_HELP2MAN OR NOT ZT7_GZIP OR NOT TARGET ${target})
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/man)
  set(page ${dir}/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    # A fixed version string: the programs' own --version lines differ in form.
    # UTF-8 as the programs write it (help2man would turn it into "?" under the C locale).
    COMMAND ${ZT7_HELP2MAN} --no-info --no-discard-stderr --section=1 --locale=C.UTF-8
            --version-string=${PROJECT_VERSION} --name=${description}
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${ZT7_GZIP} -9nf ${page}
    DEPENDS ${target}
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${ZT7_INSTALL_MANDIR}/man1)
endfunction()
