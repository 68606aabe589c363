# The project's folders of C++ sources, for the check that reads the sources
# themselves (cmake/CheckFormat.cmake). A folder of sources that the build
# adds must be on the list: the configure fails otherwise.
set(KRA64_SOURCE_FOLDERS bench calibration capture device fuzz host numeric tests tools)
