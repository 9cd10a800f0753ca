// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
//
// The program the black-box tests start, and what they expect of it. By
// default it is the executable this build made; the suite's command line
// can name another, so that the same tests check a released executable (the
// tarball's, the installed package's) or one built for another architecture:
//
//   hello_test [GoogleTest's options] [--program=<path>] [--libc=musl|glibc]
//              [--elf-machine=<e_machine>]
//
// --elf-machine is the ELF machine number the program must be built for
// (62 for x86-64); by default the machine the tests are built for.
#pragma once

#include <span>
#include <string>

namespace hello_test {

struct ProgramUnderTest {
    std::string path;
    bool musl = false;
    unsigned elf_machine = 0;
};

const ProgramUnderTest& program_under_test();

// Sets the program under test from the options that GoogleTest left;
// throws std::invalid_argument for one it does not know.
void choose_program_under_test(std::span<char*> options);

// The ELF machine of the tests' own executable.
unsigned own_elf_machine();

} // namespace hello_test
