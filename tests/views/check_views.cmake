# Each CASE is "target|header": building the target must fail because the header is not found,
# which shows that the library it links cannot include that header either.
foreach(case IN LISTS CASES)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 target)
  list(GET parts 1 header)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${target}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}${err}" "${header}: No such file" gcc_says)
  string(FIND "${out}${err}" "'${header}' file not found" clang_says)
  if(status EQUAL 0)
    message(SEND_ERROR "${target}: ${header} was included")
  elseif(gcc_says EQUAL -1 AND clang_says EQUAL -1)
    message(SEND_ERROR "${target} failed, but not for want of ${header}:\n${out}${err}")
  endif()
endforeach()
