# Converts the sample twice: both outputs must equal the expected table byte for byte.
foreach(run 1 2)
  execute_process(COMMAND ${PYTHON} ${SCRIPT} --from-json ${JSON} --out ${WORK}/sample_${run}.tsv
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "conversion ${run} exited ${status}:\n${out}${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/sample_${run}.tsv ${EXPECTED}
                  RESULT_VARIABLE differs)
  if(differs)
    execute_process(COMMAND diff ${EXPECTED} ${WORK}/sample_${run}.tsv OUTPUT_VARIABLE diff)
    message(FATAL_ERROR "conversion ${run} differs from ${EXPECTED}:\n${diff}")
  endif()
endforeach()
