# Runs qelsim on one scenario in a fresh directory and compares what it left:
# the whole Qel.log byte for byte, its output, its exit status.
#   cmake -DQELSIM=... -DCASE_DIR=... -DARGS="a|b" [-DGOLDEN_LOG=file] [-DFINAL=0xHHHH]
#         [-DSTATUS=n] [-DSTDERR_MATCH=regex] [-DNO_LOG=1] [-DSTDOUT_FILE=file]
#         [-DWORKDIR=dir] [-DMAKE_DIRS="a|b"] [-DABSENT="a|b"] [-DTEMP_RUN=removed|kept]
#         [-DOUTPUT=file -DOUTPUT_GOLDEN=file] [-DEXPLAIN_AGREES=1]
#         -P run_case.cmake
# STDOUT_FILE: the whole output, with the case directory written as <DIR>.
# WORKDIR: where qelsim runs, so that file names in its output stay short.
# MAKE_DIRS: folders made in the case directory before the run.
# ABSENT: files in the case directory that must not exist after the run.
# OUTPUT: a file the run writes in the case directory, compared byte for byte.
# TEMP_RUN: run without --dir, with the temporary directory in the case
#   directory, and check that the run's folder was removed, or kept and named.
# EXPLAIN_AGREES: --explain of the run's log counts the light's switches in the
#   same line as the run's summary.
string(REPLACE "|" ";" ARGS "${ARGS}")
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
file(REMOVE_RECURSE ${CASE_DIR})
file(MAKE_DIRECTORY ${CASE_DIR})
if(DEFINED MAKE_DIRS)
  string(REPLACE "|" ";" MAKE_DIRS "${MAKE_DIRS}")
  foreach(made ${MAKE_DIRS})
    file(MAKE_DIRECTORY ${CASE_DIR}/${made})
  endforeach()
endif()
if(NOT DEFINED WORKDIR)
  set(WORKDIR ${CASE_DIR})
endif()
set(dir_args --dir ${CASE_DIR})
# --dir belongs to the dry run; the other modes refuse it.
if(ARGS MATCHES "(^|;)--(check|explain|port|help)(;|=|$)")
  set(dir_args)
endif()
if(DEFINED TEMP_RUN)
  set(dir_args)
  set(temp ${CASE_DIR}/tmp)
  file(MAKE_DIRECTORY ${temp})
  set(ENV{TMPDIR} ${temp})
endif()
# QEL_E2E_LAUNCHER in the environment runs qelsim under another program (valgrind);
# QEL_E2E_ARGS go before the case's own.
separate_arguments(launcher UNIX_COMMAND "$ENV{QEL_E2E_LAUNCHER}")
separate_arguments(extra_args UNIX_COMMAND "$ENV{QEL_E2E_ARGS}")
# They are dry-run options (--fpu): the other modes refuse them, and so does a
# case that gives the same option itself, since no option may come twice.
if(NOT dir_args AND NOT DEFINED TEMP_RUN)
  set(extra_args)
endif()
foreach(extra ${extra_args})
  if(extra MATCHES "^--" AND ARGS MATCHES "(^|;)${extra}(;|=|$)")
    set(extra_args)
    break()
  endif()
endforeach()
execute_process(
  COMMAND ${launcher} ${QELSIM} ${dir_args} ${extra_args} ${ARGS}
  WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "qelsim exited with ${status}, expected ${STATUS}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED STDERR_MATCH AND NOT err MATCHES "${STDERR_MATCH}")
  message(FATAL_ERROR "stderr does not match '${STDERR_MATCH}':\n${err}")
endif()
if(DEFINED FINAL)
  # The verdict may follow the word on the same line.
  string(REGEX MATCH "[^\n]*\n$" last "${out}")
  if(NOT last MATCHES "^final light word: ${FINAL}(;[^\n]*)?\n$")
    message(FATAL_ERROR "last line is '${last}', expected 'final light word: ${FINAL}'")
  endif()
endif()
if(DEFINED STDOUT_FILE)
  string(REPLACE "${CASE_DIR}" "<DIR>" shown "${out}")
  file(READ ${STDOUT_FILE} expected)
  if(NOT shown STREQUAL expected)
    file(WRITE ${CASE_DIR}/stdout.txt "${shown}")
    execute_process(COMMAND diff ${STDOUT_FILE} ${CASE_DIR}/stdout.txt OUTPUT_VARIABLE diff)
    message(FATAL_ERROR "the output differs from ${STDOUT_FILE}:\n${diff}")
  endif()
endif()
if(DEFINED OUTPUT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CASE_DIR}/${OUTPUT} ${OUTPUT_GOLDEN}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${CASE_DIR}/${OUTPUT} differs from ${OUTPUT_GOLDEN}")
  endif()
endif()
if(DEFINED ABSENT)
  string(REPLACE "|" ";" ABSENT "${ABSENT}")
  foreach(absent ${ABSENT})
    if(EXISTS ${CASE_DIR}/${absent})
      message(FATAL_ERROR "${absent} exists although the run was refused")
    endif()
  endforeach()
endif()
set(log ${CASE_DIR}/modules/Qel.log)
if(DEFINED TEMP_RUN)
  file(GLOB left RELATIVE ${temp} ${temp}/*)
  if(TEMP_RUN STREQUAL "removed" AND left)
    message(FATAL_ERROR "the run left ${left} in the temporary directory")
  endif()
  if(TEMP_RUN STREQUAL "kept")
    list(LENGTH left kept)
    if(NOT kept EQUAL 1 OR NOT left MATCHES "^qelsim-[0-9]+$")
      message(FATAL_ERROR "expected one qelsim-NNNN folder kept, found '${left}'")
    endif()
    if(NOT out MATCHES "the module's log: ${temp}/${left}/modules/Qel.log\n")
      message(FATAL_ERROR "the output does not say where the kept log is:\n${out}")
    endif()
    set(log ${temp}/${left}/modules/Qel.log)
  endif()
endif()
if(NO_LOG AND EXISTS ${log})
  message(FATAL_ERROR "the module ran although the input was bad: ${log} exists")
endif()
if(EXPLAIN_AGREES)
  execute_process(COMMAND ${launcher} ${QELSIM} --explain ${log}
                  RESULT_VARIABLE explain_status OUTPUT_VARIABLE explained ERROR_VARIABLE explain_err)
  string(REGEX MATCH "\nlight switches: [^\n]*\n" ran "\n${out}")
  string(REGEX MATCH "\nlight switches: [^\n]*\n" told "\n${explained}")
  if(NOT ran OR NOT ran STREQUAL told)
    message(FATAL_ERROR "the summary and --explain of its log count the switches otherwise:\n"
                        "summary:${ran}--explain:${told}\n${explained}${explain_err}")
  endif()
endif()
if(DEFINED GOLDEN_LOG)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${log} ${GOLDEN_LOG}
                  RESULT_VARIABLE differs)
  if(differs)
    execute_process(COMMAND diff ${GOLDEN_LOG} ${log} OUTPUT_VARIABLE diff)
    message(FATAL_ERROR "Qel.log differs from ${GOLDEN_LOG}:\n${diff}")
  endif()
endif()
