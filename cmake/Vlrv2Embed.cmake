# Embeds files into a target as named resources, looked up at run time by
# FindResourceData (platform/os/Resources.h). Each resource becomes an
# .incbin in a generated assembly file plus one row of a generated table.
#
#   vlrv2_embed_resources(TARGET tgt RESOURCES NAME1 file1 NAME2 file2 ...)
#
# Files may be generator expressions such as $<TARGET_FILE:lib>.
function(vlrv2_embed_resources)
  cmake_parse_arguments(E "" "TARGET" "RESOURCES;DEPENDS" ${ARGN})
  set(asm ".section .rodata\n")
  set(table "#include \"platform/os/Resources.h\"\n\nextern \"C\" {\n")
  set(rows "")
  set(index 0)
  list(LENGTH E_RESOURCES count)
  while(index LESS count)
    list(GET E_RESOURCES ${index} name)
    math(EXPR next "${index} + 1")
    list(GET E_RESOURCES ${next} file)
    string(TOLOWER "${name}" sym)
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
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_resources")
  file(GENERATE OUTPUT "${dir}/resources.S" CONTENT "${asm}")
  file(GENERATE OUTPUT "${dir}/resources_table.cpp" CONTENT "${table}")
  target_sources(${E_TARGET} PRIVATE "${dir}/resources.S" "${dir}/resources_table.cpp")
  target_include_directories(${E_TARGET} PRIVATE "${PROJECT_SOURCE_DIR}")
  if(E_DEPENDS)
    add_dependencies(${E_TARGET} ${E_DEPENDS})
    set(files "")
    foreach(dep IN LISTS E_DEPENDS)
      list(APPEND files "$<TARGET_FILE:${dep}>")
    endforeach()
    set_source_files_properties("${dir}/resources.S" PROPERTIES OBJECT_DEPENDS "${files}")
  endif()
endfunction()
