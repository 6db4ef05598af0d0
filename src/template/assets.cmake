# The embedded store, library zk_assets: every file below web/assets, web/locales and
# web/templates, plus the front-end libraries named in web/vendor.txt, gzip-compressed into a
# generated source. Empty or missing folders simply give a smaller store.

# The packer is built here, beside its only consumer.
add_executable(zk-asset-packer ${CMAKE_SOURCE_DIR}/tools/asset-packer/asset_packer.cpp)
target_link_libraries(zk-asset-packer PRIVATE zk_options ZLIB::ZLIB)

block(SCOPE_FOR VARIABLES)
  set(web_dir ${CMAKE_SOURCE_DIR}/web)
  set(vendor_dir ${CMAKE_BINARY_DIR}/vendor)  # the libraries under their store names
  set(generated ${CMAKE_BINARY_DIR}/generated/assets_data.cpp)
  set(list_file ${CMAKE_BINARY_DIR}/generated/assets_list.txt)
  set(pack_list "")
  set(pack_inputs "")

  # Our own files, named by their path below web/. Dot files (.gitkeep and the like) are not
  # content.
  file(GLOB_RECURSE web_files CONFIGURE_DEPENDS ${web_dir}/assets/* ${web_dir}/locales/*
       ${web_dir}/templates/*)
  foreach(path IN LISTS web_files)
    file(RELATIVE_PATH name ${web_dir} ${path})
    if(NOT name MATCHES "(^|/)\\.")
      string(APPEND pack_list "${name}\t${path}\n")
      list(APPEND pack_inputs ${path})
    endif()
  endforeach()

  # Front-end libraries: each line "path below node_modules -> store name"; the file is copied
  # into the build tree under its store name and packed from there.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${web_dir}/vendor.txt)
  file(STRINGS ${web_dir}/vendor.txt vendor_lines REGEX "^[^#]")
  set(vendor_missing FALSE)
  foreach(line IN LISTS vendor_lines)
    if(NOT line MATCHES "^([^ ]+) -> ([^ ]+)$")
      message(FATAL_ERROR "web/vendor.txt: cannot read the line \"${line}\"")
    endif()
    set(from ${CMAKE_SOURCE_DIR}/node_modules/${CMAKE_MATCH_1})
    set(to ${vendor_dir}/${CMAKE_MATCH_2})
    if(NOT EXISTS ${from})
      set(vendor_missing TRUE)
    endif()
    add_custom_command(OUTPUT ${to} COMMAND ${CMAKE_COMMAND} -E copy ${from} ${to}
                       DEPENDS ${from} VERBATIM)
    string(APPEND pack_list "${CMAKE_MATCH_2}\t${to}\n")
    list(APPEND pack_inputs ${to})
  endforeach()
  if(vendor_missing)
    message(WARNING "node_modules lacks files named in web/vendor.txt: run scripts/setup "
                    "(npm ci) before building zk_assets")
  endif()

  # Rewritten only when it changes, so removing a file repacks too.
  file(WRITE ${list_file}.new "${pack_list}")
  file(COPY_FILE ${list_file}.new ${list_file} ONLY_IF_DIFFERENT)
  file(REMOVE ${list_file}.new)

  add_custom_command(
    OUTPUT ${generated}
    COMMAND zk-asset-packer ${generated} ${list_file}
    DEPENDS zk-asset-packer ${list_file} ${pack_inputs}
    COMMENT "Packing the embedded store"
    VERBATIM)

  add_library(zk_assets STATIC ${CMAKE_CURRENT_LIST_DIR}/assets.cpp ${generated})
  target_link_libraries(zk_assets PUBLIC zk_options PRIVATE ZLIB::ZLIB)
endblock()
