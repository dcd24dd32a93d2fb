# GoogleTest and GoogleMock for a cross build: Debian's libgtest-dev ships their sources, built here
# with the target's compiler. Defines the GTest:: targets that find_package(GTest) would.
set(TILVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's libgtest-dev)")
set(INSTALL_GTEST OFF)
add_subdirectory(${TILVANE_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
