# The image facility decodes PNG with libpng.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(mivra_host PUBLIC PkgConfig::PNG)
