# Embeds files into a target as named resources, looked up at run time by
# FindResourceData (platform/os/Resources.h). Each resource becomes an
# .incbin in a generated assembly file plus one row of a generated table.
#
#   vlrv2_embed_resources(TARGET tgt RESOURCES NAME1 file-or-target NAME2 ...)
#
# A target's output file is copied into the build tree first, so that the
# assembly is rebuilt whenever the target is.
function(vlrv2_embed_resources)
  cmake_parse_arguments(E "" "TARGET" "RESOURCES" ${ARGN})
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_resources")
  set(asm ".section .rodata\n")
  set(table "#include \"platform/os/Resources.h\"\n\nextern \"C\" {\n")
  set(rows "")
  set(inputs "")
  set(index 0)
  list(LENGTH E_RESOURCES count)
  while(index LESS count)
    list(GET E_RESOURCES ${index} name)
    math(EXPR next "${index} + 1")
    list(GET E_RESOURCES ${next} file)
    string(TOLOWER "${name}" sym)
    if(TARGET ${file})
      set(copy "${dir}/${sym}.bin")
      add_custom_command(OUTPUT "${copy}"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${file}>" "${copy}"
        DEPENDS ${file} VERBATIM)
      set(file "${copy}")
    endif()
    list(APPEND inputs "${file}")
    string(APPEND asm
      ".balign 16\n.global vlrv2res_${sym}_begin\nvlrv2res_${sym}_begin:\n"
      ".incbin \"${file}\"\n.global vlrv2res_${sym}_end\nvlrv2res_${sym}_end:\n.byte 0\n")
    string(APPEND table "extern const unsigned char vlrv2res_${sym}_begin[];\n"
                        "extern const unsigned char vlrv2res_${sym}_end[];\n")
    string(APPEND rows "  {\"${name}\", vlrv2res_${sym}_begin, vlrv2res_${sym}_end},\n")
    math(EXPR index "${index} + 2")
  endwhile()
  string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")
  string(APPEND table "}\n\nconst TResourceEntry vlrv2ResourceTable[] = {\n${rows}  {nullptr, nullptr, nullptr}};\n")
  file(WRITE "${dir}/resources.S.in" "${asm}")
  file(WRITE "${dir}/resources_table.cpp.in" "${table}")
  configure_file("${dir}/resources.S.in" "${dir}/resources.S" COPYONLY)
  configure_file("${dir}/resources_table.cpp.in" "${dir}/resources_table.cpp" COPYONLY)
  set_source_files_properties("${dir}/resources.S" PROPERTIES OBJECT_DEPENDS "${inputs}")
  target_sources(${E_TARGET} PRIVATE "${dir}/resources.S" "${dir}/resources_table.cpp" ${inputs})
  target_include_directories(${E_TARGET} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()
