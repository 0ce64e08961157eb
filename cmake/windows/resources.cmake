# skelvin_add_windows_resources(TARGET DESCRIPTION): gives a Windows program
# a version resource (the project's version, product Skelvin, company
# Quorvane, DESCRIPTION, its original file name) and an application manifest
# (run as the invoker; made for Windows 7 to 11), so that Explorer shows its
# details and Windows treats it as a program of today.
function(skelvin_add_windows_resources target description)
    set(SKELVIN_RESOURCE_NAME ${target})
    set(SKELVIN_RESOURCE_DESCRIPTION ${description})
    set(SKELVIN_RESOURCE_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.exe.manifest)
    set(_templates ${PROJECT_SOURCE_DIR}/cmake/windows)
    configure_file(${_templates}/application.manifest.in ${SKELVIN_RESOURCE_MANIFEST} @ONLY)
    configure_file(${_templates}/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    # The resource compiler reads the manifest while it compiles the script.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
        OBJECT_DEPENDS ${SKELVIN_RESOURCE_MANIFEST})
endfunction()
