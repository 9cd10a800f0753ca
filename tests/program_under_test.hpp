// The program the black-box tests start, and what they expect of it. By
// default it is the executable this build made; the environment can name
// another, so that the same tests check a released executable (the
// tarball's, the installed package's) or one built for another architecture:
//
//   HELLO_TEST_PROGRAM      its path
//   HELLO_TEST_LIBC         the C library it is linked against: musl or glibc
//   HELLO_TEST_ELF_MACHINE  its ELF machine number (62 for x86-64)
#pragma once

#include <string>

namespace hello_test {

struct ProgramUnderTest {
    std::string path;
    bool musl = false;
    unsigned elf_machine = 0;
};

const ProgramUnderTest& program_under_test();

} // namespace hello_test
