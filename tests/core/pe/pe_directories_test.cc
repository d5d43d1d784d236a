#include "core/pe/pe_directories.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::BuildPe;
using test::PeLayout;
using test::TempDir;

using test::Descriptor;
using test::Sz;
using test::U16;
using test::U32;
using test::U64;
using Image = test::PeImage;

constexpr std::uint32_t kDataPointer = test::PeImage::kDataPointer;

class DirectoriesTest : public ::testing::Test {
 protected:
  struct Read {
    FileLayout layout;
    std::optional<PeImports> imports;
    std::optional<PeExports> exports;
  };
  Read ReadAll(const std::string& bytes) {
    InputFile file(dir_.Write("f" + std::to_string(n_++) + ".exe", bytes));
    Read read;
    read.layout = ReadPeLayout(file);
    read.imports = ReadPeImports(file, read.layout);
    read.exports = ReadPeExports(file, read.layout);
    return read;
  }
  TempDir dir_;
  int n_ = 0;
};

std::vector<std::string> Names(const ImportedLibrary& library) {
  std::vector<std::string> names;
  for (const ImportedFunction& f : library.functions) {
    names.push_back(f.ordinal ? "#" + std::to_string(*f.ordinal) : f.name);
  }
  return names;
}

// Imports by name and by ordinal, from the lookup table or, without one,
// the address table, in both widths; and the import hash of pefile's
// get_imphash() (MD5 worked out with Python's hashlib).
TEST_F(DirectoriesTest, ImportsByNameAndOrdinalAndTheirHash) {
  for (const bool plus : {true, false}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    auto thunk = [&](std::uint64_t v) { return plus ? U64(v) : U32(static_cast<std::uint32_t>(v)); };
    const std::uint64_t by_ordinal = plus ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31;
    Image image(plus);
    image.Directory(kImportDirectory, 0x1000, 0x64)
        .At(0x1000, Descriptor(0x1100, 0x1300, 0x1200) + Descriptor(0, 0x1310, 0x1220) +
                        Descriptor(0x1140, 0x1320, 0x1240) + Descriptor(0x1160, 0x1330, 0x1260) +
                        std::string(20, '\0'))
        .At(0x1100, thunk(0x1400) + thunk(by_ordinal | 115) + thunk(0))
        .At(0x1220, thunk(by_ordinal | 3) + thunk(0))
        .At(0x1140, thunk(by_ordinal | 0x10073) + thunk(0))  // only the low 16 bits are the ordinal
        .At(0x1160, thunk(0x1410) + thunk(0))
        .At(0x1300, Sz("KERNEL32.dll"))
        .At(0x1310, Sz("WS2_32.dll"))
        .At(0x1320, Sz("wsock32.DLL"))
        .At(0x1330, Sz("My.Lib.OCX"))
        .At(0x1400, U16(7) + Sz("CreateFileW"))
        .At(0x1410, U16(0) + Sz("F"));
    const auto read = ReadAll(image.Bytes());
    ASSERT_TRUE(read.layout.pe_signature);
    ASSERT_TRUE(read.imports);
    const auto& libraries = read.imports->libraries;
    ASSERT_EQ(libraries.size(), 4u);
    EXPECT_EQ(libraries[0].dll, "KERNEL32.dll");
    EXPECT_EQ(Names(libraries[0]), (std::vector<std::string>{"CreateFileW", "#115"}));
    EXPECT_EQ(libraries[1].dll, "WS2_32.dll");
    EXPECT_EQ(Names(libraries[1]), (std::vector<std::string>{"#3"}));
    EXPECT_EQ(Names(libraries[2]), (std::vector<std::string>{"#115"}));
    EXPECT_EQ(Names(libraries[3]), (std::vector<std::string>{"F"}));
    // "kernel32.createfilew,kernel32.ord115,ws2_32.closesocket,wsock32.wsastartup,my.lib.f"
    EXPECT_EQ(read.imports->imphash, "643e54581997e0bf92a7ca2f1c21af02");
  }
}

TEST_F(DirectoriesTest, KnownOrdinalNamesMatchTheLibraryWithItsExtension) {
  EXPECT_STREQ(KnownOrdinalName("ws2_32.dll", 3), "closesocket");
  EXPECT_STREQ(KnownOrdinalName("wsock32.dll", 115), "WSAStartup");
  EXPECT_STREQ(KnownOrdinalName("oleaut32.dll", 2), "SysAllocString");
  EXPECT_EQ(KnownOrdinalName("ws2_32", 3), nullptr);
  EXPECT_EQ(KnownOrdinalName("kernel32.dll", 3), nullptr);
  EXPECT_EQ(KnownOrdinalName("ws2_32.dll", 60000), nullptr);
}

TEST_F(DirectoriesTest, NoImportsWithoutADirectoryADescriptorOrASignature) {
  // No import directory; one whose first descriptor is all zero; one that
  // lies outside the file.
  EXPECT_FALSE(ReadAll(Image().At(0x1000, std::string(64, '\0')).Bytes()).imports);
  EXPECT_FALSE(ReadAll(Image().Directory(kImportDirectory, 0x1000, 20).At(0x1000, std::string(64, '\0')).Bytes())
                   .imports);
  EXPECT_FALSE(ReadAll(Image().Directory(kImportDirectory, 0x7FFFFFF0, 20).At(0x1000, "x").Bytes()).imports);
  // A real import directory in a file whose signature is gone.
  std::string bytes = Image()
                          .Directory(kImportDirectory, 0x1000, 40)
                          .At(0x1000, Descriptor(0x1100, 0x1300, 0x1100) + std::string(20, '\0'))
                          .At(0x1100, U64(0x1400) + U64(0))
                          .At(0x1300, Sz("a.dll"))
                          .At(0x1400, U16(0) + Sz("f"))
                          .Bytes();
  ASSERT_TRUE(ReadAll(bytes).imports);
  bytes[0x80] = 'X';
  const auto read = ReadAll(bytes);
  EXPECT_FALSE(read.layout.pe_signature);
  EXPECT_FALSE(read.imports);
  EXPECT_FALSE(read.exports);
}

// Hostile tables end at the bounds: descriptors that never end, a thunk
// list of a million entries, names without a terminating zero, thunks and
// names that run off the end of the file.
TEST_F(DirectoriesTest, HostileImportTablesStopAtTheirBounds) {
  {
    // 100000 descriptors that all share one thunk list of a million names.
    std::string descriptors;
    for (int i = 0; i < 100000; ++i) descriptors += Descriptor(0x300000, 0x2F0000, 0x300000);
    std::string thunks;
    for (int i = 0; i < 1000000; ++i) thunks += U64(0x2F0010);
    const auto read = ReadAll(Image()
                                  .Directory(kImportDirectory, 0x1000, 0xFFFFFFFF)
                                  .At(0x1000, descriptors)
                                  .At(0x2F0000, Sz("L.dll") + std::string(10, '\0') + U16(0) + Sz("f"))
                                  .At(0x300000, thunks)
                                  .Bytes());
    ASSERT_TRUE(read.imports);
    EXPECT_EQ(read.imports->libraries.size(), kMaxImportDescriptors);
    std::size_t functions = 0;
    for (const auto& library : read.imports->libraries) functions += library.functions.size();
    EXPECT_EQ(functions, kMaxImportedFunctions);
    EXPECT_EQ(read.imports->libraries[0].functions.size(), kMaxImportedFunctions);
    EXPECT_EQ(read.imports->libraries[0].functions[0].name, "f");
    EXPECT_EQ(read.imports->imphash.size(), 32u);
  }
  {
    // A name without a zero before kMaxPeName is cut there.
    const std::string long_name(3 * kMaxPeName, 'n');
    const auto read = ReadAll(Image()
                                  .Directory(kImportDirectory, 0x1000, 40)
                                  .At(0x1000, Descriptor(0x1100, 0x1300, 0) + std::string(20, '\0'))
                                  .At(0x1100, U64(0x2000) + U64(0))
                                  .At(0x1300, Sz("x.dll"))
                                  .At(0x2000, U16(0) + long_name)
                                  .Bytes());
    ASSERT_TRUE(read.imports);
    ASSERT_EQ(read.imports->libraries.size(), 1u);
    ASSERT_EQ(read.imports->libraries[0].functions.size(), 1u);
    EXPECT_EQ(read.imports->libraries[0].functions[0].name, std::string(kMaxPeName, 'n'));
  }
  {
    // Thousands of thunks that all name one long name: the names stop at
    // kMaxPeNameBytes, so the list stays small.
    std::string thunks;
    for (int i = 0; i < 4000; ++i) thunks += U64(0x1100);
    const auto read = ReadAll(Image()
                                  .Directory(kImportDirectory, 0x1000, 40)
                                  .At(0x1000, Descriptor(0x3000, 0x1030, 0) + std::string(20, '\0'))
                                  .At(0x1030, Sz("x.dll"))
                                  .At(0x1100, U16(0) + std::string(kMaxPeName, 'n') + '\0')
                                  .At(0x3000, thunks)
                                  .Bytes());
    ASSERT_TRUE(read.imports);
    std::size_t bytes = 0;
    for (const auto& function : read.imports->libraries[0].functions) bytes += function.name.size();
    EXPECT_EQ(bytes, kMaxPeNameBytes - 5);  // "x.dll" came first
    EXPECT_EQ(read.imports->libraries[0].functions.size(), kMaxPeNameBytes / kMaxPeName);
  }
  {
    // A thunk list without its zero entry stops at the end of the file.
    const std::string bytes = Image()
                                  .Directory(kImportDirectory, 0x1000, 40)
                                  .At(0x1000, Descriptor(0x1100, 0x1030, 0) + std::string(20, '\0'))
                                  .At(0x1030, Sz("x.dll"))
                                  .At(0x1040, U16(0) + Sz("f"))
                                  .At(0x1100, U64(0x1040) + U64(0x1040) + U64(0x1040))
                                  .Bytes();
    const auto read = ReadAll(bytes.substr(0, kDataPointer + 0x100 + 20));
    ASSERT_TRUE(read.imports);
    ASSERT_EQ(read.imports->libraries.size(), 1u);
    EXPECT_EQ(Names(read.imports->libraries[0]), (std::vector<std::string>{"f", "f"}));
  }
}

TEST_F(DirectoriesTest, ExportsInOrdinalOrderWithNamesAndForwarders) {
  // Base 5; slot 1 has address 0 and is left out; slot 2 forwards (its
  // address lies inside the directory); two names for slot 0, the first
  // wins; a name index past the table is ignored.
  const std::string directory = U32(0) + U32(0) + U16(0) + U16(0) + U32(0x1300) + U32(5) + U32(4) + U32(4) +
                                U32(0x1100) + U32(0x1140) + U32(0x1180);
  const auto read = ReadAll(Image()
                                .Directory(kExportDirectory, 0x1000, 0x400)
                                .At(0x1000, directory)
                                .At(0x1100, U32(0x5000) + U32(0) + U32(0x1320) + U32(0x5010))
                                .At(0x1140, U32(0x1340) + U32(0x1350) + U32(0x1360) + U32(0x1370))
                                .At(0x1180, U16(2) + U16(0) + U16(0) + U16(9))
                                .At(0x1300, Sz("lib.dll"))
                                .At(0x1320, Sz("NTDLL.RtlThing"))
                                .At(0x1340, Sz("b"))
                                .At(0x1350, Sz("a"))
                                .At(0x1360, Sz("a2"))
                                .At(0x1370, Sz("z"))
                                .Bytes());
  ASSERT_TRUE(read.exports);
  EXPECT_EQ(read.exports->name, "lib.dll");
  const auto& f = read.exports->functions;
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].ordinal, 5u);
  EXPECT_EQ(f[0].name, "a");
  EXPECT_FALSE(f[0].forwarder);
  EXPECT_EQ(f[1].ordinal, 7u);
  EXPECT_EQ(f[1].name, "b");
  EXPECT_EQ(f[1].forwarder, "NTDLL.RtlThing");
  EXPECT_EQ(f[2].ordinal, 8u);
  EXPECT_FALSE(f[2].name);
  EXPECT_FALSE(f[2].forwarder);
}

TEST_F(DirectoriesTest, HostileExportTablesStopAtTheirBounds) {
  // Counts of four billion: the tables are read while they lie in the file
  // and never beyond kMaxExportedFunctions.
  const std::string directory = U32(0) + U32(0) + U32(0) + U32(0x7FFFFFF0) + U32(0xFFFFFFF0) + U32(0xFFFFFFFF) +
                                U32(0xFFFFFFFF) + U32(0x2000) + U32(0x1100) + U32(0x1200);
  std::string addresses;
  for (int i = 0; i < 50000; ++i) addresses += U32(0x9000 + static_cast<std::uint32_t>(i));
  const auto read = ReadAll(
      Image().Directory(kExportDirectory, 0x1000, 40).At(0x1000, directory).At(0x2000, addresses).Bytes());
  ASSERT_TRUE(read.exports);
  EXPECT_FALSE(read.exports->name);  // its address lies outside the file
  ASSERT_EQ(read.exports->functions.size(), kMaxExportedFunctions);
  EXPECT_EQ(read.exports->functions[0].ordinal, 0xFFFFFFF0u);  // Base + index, past 32 bits
  EXPECT_EQ(read.exports->functions.back().ordinal, 0xFFFFFFF0u + kMaxExportedFunctions - 1);
  // A directory whose 40 bytes run off the end of the file.
  const std::string cut = Image().Directory(kExportDirectory, 0x11F0, 40).At(0x1000, std::string(0x200, 'e')).Bytes();
  EXPECT_FALSE(ReadAll(cut.substr(0, kDataPointer + 0x200)).exports);
}

// The overlay starts at the largest end inside the file of the optional
// header, every section's raw data and every directory but the
// certificate table; the certificate table is reported when it lies inside
// the file.
TEST_F(DirectoriesTest, OverlayAndCertificate) {
  const std::string tail(0x100, 'o');
  const std::uint32_t end = kDataPointer + 0x200;  // the end of the section's raw data
  struct Case {
    const char* label;
    std::size_t directory;
    std::uint32_t rva;
    std::uint32_t size;
    std::optional<std::int64_t> overlay;
    std::optional<std::int64_t> certificate;
  };
  const Case cases[] = {
      {"sections only", 2, 0, 0, end, std::nullopt},
      {"a certificate at the end", kCertificateDirectory, end + 0x80, 0x80, end, end + 0x80},
      {"a certificate past the end", kCertificateDirectory, end + 0x80, 0x81, end, std::nullopt},
      {"a debug directory in the overlay (not mapped: its address is its offset)", 6, end + 0x10, 0x20, end + 0x30,
       std::nullopt},
      {"a directory to the end of the file", 6, end, 0x100, std::nullopt, std::nullopt},
      {"a directory past the end counts for nothing", 6, end + 0x10, 0x1000, end, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = Image().At(0x1000, "data").Directory(c.directory, c.rva, c.size).Overlay(tail).Bytes();
    ASSERT_EQ(bytes.size(), end + tail.size());
    const FileLayout layout = ReadAll(bytes).layout;
    const auto overlay = OverlayRange(layout);
    EXPECT_EQ(overlay ? std::optional<std::int64_t>(overlay->offset) : std::nullopt, c.overlay);
    if (overlay) {
      EXPECT_EQ(overlay->size, static_cast<std::int64_t>(bytes.size()) - overlay->offset);
    }
    const auto certificate = CertificateRange(layout);
    EXPECT_EQ(certificate ? std::optional<std::int64_t>(certificate->offset) : std::nullopt, c.certificate);
  }
  // Without a signature there is neither.
  std::string bytes = Image().Directory(kCertificateDirectory, end, 0x10).Overlay(tail).Bytes();
  bytes[0x81] = 'X';
  EXPECT_FALSE(OverlayRange(ReadAll(bytes).layout));
  EXPECT_FALSE(CertificateRange(ReadAll(bytes).layout));
}

TEST_F(DirectoriesTest, RvasMapThroughTheSectionThatHoldsThem) {
  const FileLayout layout = ReadAll(Image().At(0x1000, std::string(0x300, 'd')).Overlay("x").Bytes()).layout;
  EXPECT_EQ(RvaToOffset(layout, 0x1000), kDataPointer);
  EXPECT_EQ(RvaToOffset(layout, 0x13FF), kDataPointer + 0x3FF);  // within SizeOfRawData (0x400)
  EXPECT_EQ(RvaToOffset(layout, 0x100), 0x100);                  // the headers: its own offset
  EXPECT_EQ(RvaToOffset(layout, 0x1400), std::nullopt);          // past the section, past the file
  const auto mapped = MapRva(layout, 0x1100);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->available, 0x300u);
}

}  // namespace
}  // namespace morvane
