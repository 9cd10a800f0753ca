// The executable is self-contained, and its memory protections are in force
// in the running process, not only declared in its headers.

#include "child_process.hpp"

#include <algorithm>
#include <cstdint>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace hello_test {
namespace {

constexpr std::uint64_t page_size = 4096;

struct ElfFile {
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> segments;
};

ElfFile read_elf(const char* path)
{
    ElfFile elf;
    std::ifstream file(path, std::ios::binary);
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): reading raw ELF structures
    if (!file.read(reinterpret_cast<char*>(&elf.header), sizeof elf.header) ||
        std::string(reinterpret_cast<const char*>(elf.header.e_ident), SELFMAG) != ELFMAG ||
        elf.header.e_ident[EI_CLASS] != ELFCLASS64 || elf.header.e_machine != EM_X86_64 ||
        elf.header.e_phentsize != sizeof(Elf64_Phdr)) {
        ADD_FAILURE() << path << " is not a 64-bit x86 ELF file";
        return {};
    }
    elf.segments.resize(elf.header.e_phnum);
    file.seekg(static_cast<std::streamoff>(elf.header.e_phoff));
    if (!file.read(reinterpret_cast<char*>(elf.segments.data()),
                   static_cast<std::streamsize>(elf.segments.size() * sizeof(Elf64_Phdr)))) {
        ADD_FAILURE() << path << ": cannot read the program headers";
        return {};
    }
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    return elf;
}

TEST(Executable, IsStaticWithNoInterpreterAndNoDynamicSection)
{
    const ElfFile elf = read_elf(HELLO_PATH);
    ASSERT_FALSE(elf.segments.empty());
    for (const Elf64_Phdr& segment : elf.segments) {
        EXPECT_NE(segment.p_type, PT_INTERP) << "needs a program interpreter";
        EXPECT_NE(segment.p_type, PT_DYNAMIC) << "has a dynamic section";
    }
}

// A range of whole pages, [first, end) in page numbers.
struct Pages {
    std::uint64_t first;
    std::uint64_t end;

    // The pages that hold any of the bytes [start, start + size).
    static Pages holding(std::uint64_t start, std::uint64_t size)
    {
        return {start / page_size, (start + size + page_size - 1) / page_size};
    }
    [[nodiscard]] bool overlaps(const Pages& other) const { return first < other.end && other.first < end; }
};

std::ostream& operator<<(std::ostream& os, const Pages& pages)
{
    return os << std::hex << "0x" << pages.first * page_size << "-0x" << pages.end * page_size << std::dec;
}

// One line of /proc/<pid>/maps.
struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string perms; // "r-xp" and the like
    std::uint64_t offset = 0;
    std::string path;

    [[nodiscard]] bool writable() const { return perms.at(1) == 'w'; }
    [[nodiscard]] bool executable() const { return perms.at(2) == 'x'; }
};

std::vector<Mapping> parse_maps(const std::string& text)
{
    std::vector<Mapping> maps;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Mapping m;
        char dash = 0;
        std::string device;
        std::string inode;
        fields >> std::hex >> m.start >> dash >> m.end >> m.perms >> m.offset >> device >> inode;
        std::getline(fields >> std::ws, m.path);
        maps.push_back(m);
    }
    return maps;
}

const Mapping* mapping_of(const std::vector<Mapping>& maps, std::uint64_t address)
{
    const auto found =
        std::find_if(maps.begin(), maps.end(), [&](const Mapping& m) { return m.start <= address && address < m.end; });
    return found == maps.end() ? nullptr : &*found;
}

// Runs the program to its exit and returns its memory map at that moment.
std::vector<Mapping> maps_at_exit()
{
    Launch launch;
    launch.program = HELLO_PATH;
    launch.argv = {"hello"};
    launch.stop_at_exit = true;
    Child child(launch);
    const std::string maps = child.maps_at_exit();
    const Outcome outcome = child.wait();
    EXPECT_TRUE(outcome.exited && outcome.status == 0 && outcome.out == "hello") << "the traced run did not greet";
    return parse_maps(maps);
}

// What each page of the loaded image holds, by its address in the process.
struct Layout {
    std::vector<Pages> code;     // executable segments
    std::vector<Pages> non_code; // the ELF and program headers, read-only data, writable data
    std::vector<Pages> relro;    // what the C library makes read-only after relocation
};

// The loader maps the segments at their addresses plus a bias, which is 0
// unless the executable is position-independent; the mapping of its first
// file page tells it.
Layout layout_of(const ElfFile& elf, const std::vector<Mapping>& maps)
{
    const std::string path = std::filesystem::canonical(HELLO_PATH);
    const auto image =
        std::find_if(maps.begin(), maps.end(), [&](const Mapping& m) { return m.path == path && m.offset == 0; });
    std::uint64_t bias = 0;
    const Elf64_Phdr* first_load = nullptr;
    for (const Elf64_Phdr& segment : elf.segments) {
        if (segment.p_type == PT_LOAD && (first_load == nullptr || segment.p_vaddr < first_load->p_vaddr)) {
            first_load = &segment;
        }
    }
    if (image != maps.end() && first_load != nullptr) {
        bias = image->start - first_load->p_vaddr / page_size * page_size;
    } else {
        ADD_FAILURE() << "the executable's first page is not mapped";
    }

    Layout layout;
    const std::uint64_t headers_size = elf.header.e_phoff + elf.header.e_phnum * sizeof(Elf64_Phdr);
    for (const Elf64_Phdr& segment : elf.segments) {
        const Pages pages = Pages::holding(bias + segment.p_vaddr, segment.p_memsz);
        if (segment.p_type == PT_LOAD) {
            ((segment.p_flags & PF_X) != 0 ? layout.code : layout.non_code).push_back(pages);
            if (segment.p_offset == 0) {
                layout.non_code.push_back(Pages::holding(bias + segment.p_vaddr, headers_size));
            }
        } else if (segment.p_type == PT_GNU_RELRO) {
            // As the C library protects it: from the page holding its start
            // up to the page boundary that the linker aligns its end to.
            layout.relro.push_back(
                {(bias + segment.p_vaddr) / page_size, (bias + segment.p_vaddr + segment.p_memsz) / page_size});
        }
    }
    return layout;
}

TEST(Executable, ProtectionsAreInForceInTheRunningProcess)
{
    const ElfFile elf = read_elf(HELLO_PATH);
    ASSERT_FALSE(elf.segments.empty());
    const std::vector<Mapping> maps = maps_at_exit();
    ASSERT_FALSE(maps.empty());
    const Layout layout = layout_of(elf, maps);
    ASSERT_FALSE(layout.code.empty()) << "no executable segment";

    for (const Mapping& m : maps) {
        EXPECT_FALSE(m.writable() && m.executable()) << "writable and executable: " << std::hex << m.start;
        if (m.path == "[stack]") {
            EXPECT_FALSE(m.executable()) << "executable stack";
        }
    }

    // Code pages hold nothing but code, so no data can be executed and no
    // code page is ever writable.
    for (const Pages& code : layout.code) {
        for (const Pages& other : layout.non_code) {
            EXPECT_FALSE(code.overlaps(other)) << "code pages " << code << " share a page with " << other;
        }
        for (std::uint64_t page = code.first; page < code.end; ++page) {
            const Mapping* m = mapping_of(maps, page * page_size);
            ASSERT_NE(m, nullptr) << "code page not mapped: " << std::hex << page * page_size;
            EXPECT_EQ(m->perms, "r-xp") << "code page " << std::hex << page * page_size;
        }
    }
    for (const Pages& other : layout.non_code) {
        for (std::uint64_t page = other.first; page < other.end; ++page) {
            const Mapping* m = mapping_of(maps, page * page_size);
            ASSERT_NE(m, nullptr) << "page not mapped: " << std::hex << page * page_size;
            EXPECT_FALSE(m->executable()) << "headers or data executable at " << std::hex << page * page_size;
        }
    }

    // Declared read-only after relocation: read-only by the time it exits.
    for (const Pages& relro : layout.relro) {
        for (std::uint64_t page = relro.first; page < relro.end; ++page) {
            const Mapping* m = mapping_of(maps, page * page_size);
            ASSERT_NE(m, nullptr) << "RELRO page not mapped: " << std::hex << page * page_size;
            EXPECT_EQ(m->perms.substr(0, 3), "r--") << "RELRO page still writable at " << std::hex << page * page_size;
        }
    }
}

} // namespace
} // namespace hello_test
