// The author's brand on the stub: .ico files read and refused, version
// resources written and read back, the resource tree, the rewritten image
// (what the loader and Windows need of it kept), and the code identity that
// survives the brand but not a change of code or manifest.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/pe-layout/PeImage.h"
#include "tools/pe-layout/PeResources.h"
#include "tools/pe-layout/ResourceSection.h"
#include "tools/pe-layout/StubLayout.h"
#include "tests/support/StubImages.h"
#include "tests/support/TestIcon.h"
#include "tools/common/ManifestFacts.h"
#include "tools/common/StubCodeIdentity.h"
#include "tools/common/StubIdentity.h"
#include "tools/package-writer/IconFile.h"
#include "tools/package-writer/StubBranding.h"
#include "tools/package-writer/VersionResource.h"

namespace {

using packagewriter::Bytes;
using testicon::ImagePlan;

// Runs `step` and returns the message of the std::runtime_error it throws, or "" when it returns
// normally; other exception types pass through. Callers search the message with find(), so an
// expected text only has to appear somewhere in it.
std::string ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// ---- .ico files ----

TEST(IconFile, ReadsEveryImageAsItsHeaderSays) {
  // One image of each bitmap depth, a 256-pixel PNG and a 20-pixel PNG, so a PNG below 256 pixels
  // is read as well as the usual large one.
  const std::vector<ImagePlan> plans = {{16, 1, false}, {16, 4, false}, {32, 8, false}, {48, 24, false},
                                        {64, 32, false}, {256, 32, true}, {20, 32, true}};
  const Bytes file = testicon::IconFile(plans);
  const std::vector<packagewriter::IconImage> images = packagewriter::ReadIconFile(file);
  ASSERT_EQ(images.size(), plans.size());
  for (size_t i = 0; i < plans.size(); ++i) {
    EXPECT_EQ(images[i].width, plans[i].size);
    EXPECT_EQ(images[i].height, plans[i].size);
    EXPECT_EQ(images[i].png, plans[i].png);
    // A PNG image reports 32 bits whatever plan.bits holds, as the test PNGs are RGBA at 8 bits a
    // channel.
    EXPECT_EQ(images[i].bitCount, plans[i].png ? 32 : plans[i].bits);
    // IconFile draws image i from seed 1 + i, so rebuilding it with that seed must give the stored
    // bytes exactly: the reader keeps each image's data as the file holds it.
    EXPECT_EQ(images[i].data, testicon::ImageData(plans[i], static_cast<uint8_t>(1 + i))) << "image " << i << " as stored";
  }
  EXPECT_EQ(packagewriter::DescribeIcon(images[5]), "256x256 PNG 32-bit");
  EXPECT_EQ(packagewriter::DescribeIcon(images[1]), "16x16 BMP 4-bit");
}

// Little-endian and big-endian patches of a file, to make it lie.
void Patch32(Bytes& b, size_t at, uint32_t v) { pe::Write32(b, at, v); }
// Writes v most significant byte first, the order PNG uses for its IHDR width and height; Patch32
// is the little-endian form used for the .ico directory and the bitmap header.
void PatchBig32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(IconFile, RefusesWhatIsNotAnIconOrLiesAboutItsImages) {
  const Bytes two = testicon::IconFile({{32, 32, false}, {48, 32, true}});
  // `bmp` is where the first image's data begin: the 6-byte .ico header plus two 16-byte directory
  // entries. `png` follows the bitmap, whose length is recomputed from the same plan with seed 1.
  const size_t bmp = 6 + 32, png = bmp + testicon::ImageData({32, 32, false}).size();
  // In the rows, b[2] is the .ico type word (2 for a cursor); 6 + 8 and 6 + 16 + 8 are the byte
  // counts in the first and second directory entries; bmp + 8 and bmp + 16 are the
  // BITMAPINFOHEADER height and compression, bmp itself its header size; png + 16 and png + 20 are
  // the IHDR width and height.
  const struct {
    const char* what;
    // A maker rather than fixed bytes, because the loop below reads each file twice, once to check
    // the error and once to print it.
    std::function<Bytes()> file;
    const char* error;
  } rows[] = {
      {"a PNG file", [] { return testicon::ImageData({32, 32, true}); }, "not an .ico file"},
      {"empty", [] { return Bytes(); }, "not an .ico file"},
      {"a cursor", [&] { Bytes b = two; b[2] = 2; return b; }, "a cursor (.cur) file"},
      {"no image", [] { return Bytes{0, 0, 1, 0, 0, 0}; }, "holds no image"},
      {"a directory past the end", [&] { return Bytes(two.begin(), two.begin() + 30); }, "runs past the end"},
      {"an image past the end", [&] { Bytes b = two; b.resize(b.size() - 1); return b; }, "image 2 of 2"},
      {"bitmap data shorter than its header needs",
       [&] { Bytes b = two; Patch32(b, 6 + 8, 40 + 32 * 32 * 4); return b; }, "needs 4264 bytes with its mask, but has 4136"},
      {"the directory's size disagrees with the bitmap's",
       [&] { Bytes b = two; b[6] = 16, b[7] = 16; return b; }, "the directory says 16x16, its data say 32x32"},
      {"a bitmap without its mask's height", [&] { Bytes b = two; Patch32(b, bmp + 8, 32); return b; },
       "the directory says 32x32, its data say 32x16"},
      {"a compressed bitmap", [&] { Bytes b = two; Patch32(b, bmp + 16, 1); return b; }, "compressed bitmap"},
      {"the directory's size disagrees with the PNG's",
       [&] { Bytes b = two; PatchBig32(b, png + 16, 64), PatchBig32(b, png + 20, 64); return b; },
       "the directory says 48x48, its data say 64x64"},
      {"a PNG above 256 pixels", [&] { Bytes b = two; PatchBig32(b, png + 16, 512); return b; }, "icons are 1 to 256"},
      {"a PNG cut short by the directory's size",
       [&] { Bytes b = two; Patch32(b, 6 + 16 + 8, pe::Read32(b, 6 + 16 + 8) - 12); b.resize(b.size() - 12); return b; },
       "a PNG image cut short"},
      {"neither PNG nor bitmap", [&] { Bytes b = two; Patch32(b, bmp, 12); return b; }, "neither a PNG image nor a bitmap"},
  };
  // Worked numbers: the short-data row claims 40 + 32 * 32 * 4 = 4136 bytes, header and pixels
  // only, while the 1-bit mask adds 32 rows of 4 bytes for 4264. The mask-height row writes 32
  // where an icon bitmap states twice its height (picture and mask), so its data read as 32x16.
  for (const auto& row : rows)
    EXPECT_NE(ErrorOf([&] { packagewriter::ReadIconFile(row.file()); }).find(row.error), std::string::npos)
        << row.what << ": " << ErrorOf([&] { packagewriter::ReadIconFile(row.file()); });
}

TEST(IconFile, GroupListsTheImagesWithTheirIds) {
  const std::vector<packagewriter::IconImage> images =
      packagewriter::ReadIconFile(testicon::IconFile({{16, 4, false}, {256, 32, true}}));
  std::vector<packagewriter::IconGroupEntry> entries;
  std::string error;
  // IconGroupData numbers the images from the id it is given, so with 5 the two images get ids 5
  // and 6; the group is parsed back to check that numbering, the depth and the data size.
  ASSERT_TRUE(packagewriter::ReadIconGroup(packagewriter::IconGroupData(images, 5), entries, error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].width, 16);
  EXPECT_EQ(entries[0].bitCount, 4);
  EXPECT_EQ(entries[0].id, 5);
  EXPECT_EQ(entries[1].width, 256);
  EXPECT_EQ(entries[1].size, images[1].data.size());
  EXPECT_EQ(entries[1].id, 6);
}

// ---- version resources ----

TEST(VersionResource, VersionNumbers) {
  const struct {
    const char* text;
    uint64_t version;  // 0 with an error
  } rows[] = {
      {"1", 0x0001000000000000}, {"1.2", 0x0001000200000000}, {"1.2.3", 0x0001000200030000},
      {"65535.0.0.65535", 0xFFFF00000000FFFF}, {"", 0}, {"1.", 0}, {".1", 0}, {"1.2.3.4.5", 0},
      {"65536", 0}, {"1.2 beta", 0}, {"v1", 0}, {"-1", 0}, {"000001", 0},
  };
  // Each of the four parts takes 16 bits from the top down and a missing part is 0: "1.2.3" gives
  // 0x0001 0002 0003 0000. Rows with 0 must be refused: empty text, an empty part, five parts,
  // 65536, text around the numbers, a sign and a leading-zero form.
  for (const auto& row : rows) {
    const std::string error = ErrorOf([&] { packagewriter::ParseVersionNumber(row.text); });
    if (row.version == 0) {
      EXPECT_NE(error.find("is not a version of 1 to 4 numbers"), std::string::npos) << row.text;
    } else {
      EXPECT_EQ(error, "") << row.text;
      EXPECT_EQ(packagewriter::ParseVersionNumber(row.text), row.version) << row.text;
    }
  }
}

TEST(VersionResource, RefusesKeysOfUnknownFormRepeatsAndBadVersions) {
  const struct {
    std::vector<std::string> given;
    const char* error;
  } rows[] = {
      {{"CompanyName"}, "is not KEY=VALUE"},
      {{"=Example"}, "is not a version key"},
      {{"Company Name=Example"}, "is not a version key"},
      {{"1st=Example"}, "is not a version key"},
      {{"Compañía=Example"}, "is not a version key"},
      {{"CompanyName=A", "companyname=B"}, "companyname is given twice"},
      {{"FileVersion=1.2.3 beta"}, "FileVersion: \"1.2.3 beta\" is not a version"},
      {{"ProductVersion=70000"}, "ProductVersion: \"70000\" is not a version"},
      {{"Comments=\xC3"}, "Comments: text is not valid UTF-8"},
  };
  for (const auto& row : rows) {
    packagewriter::VersionInfo info;
    // All of a row's strings go into one fresh VersionInfo, so a repeat is caught across calls;
    // CompanyName and companyname clash, so keys are compared without regard to case.
    const std::string error = ErrorOf([&] {
      for (const std::string& given : row.given) packagewriter::AddVersionString(info, given);
    });
    EXPECT_NE(error.find(row.error), std::string::npos) << row.given[0] << ": " << error;
  }
  packagewriter::VersionInfo info;
  // Each of these must be refused: three digits, an empty code page, a code page of 70000, letters
  // that are not hex digits, and a comma in place of the colon.
  for (const char* language : {"409", "0409:", "0409:70000", "zz09", "0409,1200"})
    EXPECT_NE(ErrorOf([&] { packagewriter::ParseVersionLanguage(language, info); }), "") << language;
}

TEST(VersionResource, WrittenAndReadBackWithTheFixedVersions) {
  packagewriter::VersionInfo info;
  packagewriter::ParseVersionLanguage("0407:1252", info);
  // Keys beyond the usual ones, an empty value and a value that holds = are kept, and ProductName
  // carries a character outside the Basic Multilingual Plane, so the strings must survive UTF-16
  // with surrogate pairs both ways.
  for (const char* given : {"CompanyName=Müller & Söhne GmbH", "FileVersion=1.2.3", "ProductName=Rakete 𝄞",
                            "LegalCopyright=© 2024", "Empty=", "Private.Build-Note_1=a=b"})
    packagewriter::AddVersionString(info, given);
  EXPECT_EQ(info.fileVersion, 0x0001000200030000u);
  EXPECT_EQ(info.productVersion, info.fileVersion) << "without a ProductVersion, the file version";
  const Bytes data = packagewriter::BuildVersionResource(info);
  // A version block begins with its own 16-bit length, so the whole resource can be at most 65535
  // bytes.
  EXPECT_EQ(pe::Read16(data, 0), data.size()) << "wLength of the whole block";
  packagewriter::VersionInfo read;
  std::string error;
  ASSERT_TRUE(packagewriter::ReadVersionResource(data, read, error)) << error;
  EXPECT_EQ(read.language, 0x0407);
  EXPECT_EQ(read.codePage, 1252);
  EXPECT_EQ(read.fileVersion, info.fileVersion);
  EXPECT_EQ(read.productVersion, info.productVersion);
  EXPECT_EQ(read.strings, info.strings);

  // A ProductVersion given later replaces the value copied from FileVersion.
  packagewriter::AddVersionString(info, "ProductVersion=4.5");
  EXPECT_EQ(info.productVersion, 0x0004000500000000u);
  packagewriter::VersionInfo huge;
  // 40000 characters in UTF-16 take 80000 bytes, more than the 16-bit block length can state.
  packagewriter::AddVersionString(huge, "Comments=" + std::string(40000, 'x'));
  EXPECT_NE(ErrorOf([&] { packagewriter::BuildVersionResource(huge); }).find("at most 65535"), std::string::npos);
}

// ---- the resource tree ----

TEST(Resources, TreeRoundTripsNamesLanguagesAndOrder) {
  // Two named entries of type 10 given in reverse order, one name of type 3 in two languages, and
  // a type that has a name instead of an id.
  std::vector<pe::ResourceItem> items(5);
  items[0].type.id = 10, items[0].name.text = u"ZETA", items[0].data = {1, 2, 3};
  items[1].type.id = 10, items[1].name.text = u"ALPHA", items[1].data = {4}, items[1].codePage = 1252;
  items[2].type.id = 3, items[2].name.id = 7, items[2].language = 0x0407, items[2].data = {5, 6};
  items[3].type.id = 3, items[3].name.id = 7, items[3].language = 0x0409, items[3].data = {7};
  items[4].type.text = u"CUSTOM", items[4].name.id = 1, items[4].data = Bytes(1000, 9);
  // 0x5000 is the RVA the section will load at; data entries hold RVAs, so the reader is later
  // given a section at that same address.
  const Bytes section = pe::BuildResourceSection(items, 0x5000);
  EXPECT_EQ(section, pe::BuildResourceSection({items[4], items[3], items[2], items[1], items[0]}, 0x5000))
      << "the same bytes in any order";

  // A minimal image around it: one section at RVA 0x5000.
  Bytes image = fixtures::PeStub();
  pe::PeImage headers;
  std::string error;
  ASSERT_TRUE(pe::ReadPeImage(image, headers, error)) << error;
  // The stub's second section is its resources; its file offset and section-header slot are reused
  // so the new tree takes its place.
  const pe::Section& rsrc = headers.Sections[1];
  // Cutting the image there drops the old resources and everything after them, which is why the
  // section table is then set to this one section.
  image.resize(rsrc.RawOffset);
  image.insert(image.end(), section.begin(), section.end());
  headers.Sections = {{".rsrc", static_cast<uint32_t>(section.size()), 0x5000, static_cast<uint32_t>(section.size()),
                       rsrc.RawOffset, rsrc.HeaderOffset}};
  headers.Directories[pe::kDirectoryResource] = {0x5000, static_cast<uint32_t>(section.size())};
  std::vector<pe::ResourceItem> read;
  ASSERT_TRUE(pe::ReadResources(image, headers, read, error)) << error;
  ASSERT_EQ(read.size(), 5u);
  // Named types first, then numbers; within a type named entries first.
  EXPECT_EQ(read[0].type.text, u"CUSTOM");
  // Numbered type 3 sorts after the named type, and within name 7 the languages come in ascending
  // order.
  EXPECT_EQ(read[1].language, 0x0407);
  EXPECT_EQ(read[2].language, 0x0409);
  EXPECT_EQ(read[3].name.text, u"ALPHA");
  // The code page given for a data entry is read back from the tree.
  EXPECT_EQ(read[3].codePage, 1252u);
  EXPECT_EQ(read[4].name.text, u"ZETA");
  EXPECT_EQ(read[4].data, items[0].data);
  EXPECT_EQ(read[0].data, items[4].data);

  // Damaged trees are refused, not followed.
  const struct {
    const char* what;
    // `root` is the file offset of the section, where the root directory begins: root + 14 is its
    // count of id entries and root + 20 the first entry's offset field, whose top bit marks a
    // subdirectory.
    std::function<void(Bytes&, size_t root)> damage;
    const char* error;
  } damaged[] = {
      {"a type directory outside the section", [](Bytes& b, size_t root) { pe::Write32(b, root + 20, 0x80010000u); },
       "outside the resource section"},
      {"a data entry in place of a type directory", [](Bytes& b, size_t root) { pe::Write32(b, root + 20, 0x100); },
       "shallower than three levels"},
      {"entry counts beyond the section", [](Bytes& b, size_t root) { pe::Write16(b, root + 14, 0xFFFF); },
       "run past the resource section"},
  };
  // 0x80010000 points to a subdirectory at 0x10000, past this small section; 0x100 without the top
  // bit turns the type level into a data entry; 0xFFFF id entries need more bytes than the section
  // holds.
  for (const auto& row : damaged) {
    Bytes broken = image;
    row.damage(broken, rsrc.RawOffset);
    // Every row damages its own copy of the good image, so one row's damage cannot hide another's.
    EXPECT_FALSE(pe::ReadResources(broken, headers, read, error)) << row.what;
    EXPECT_NE(error.find(row.error), std::string::npos) << row.what << ": " << error;
  }
}

// ---- branding the stub ----

packagewriter::StubBranding Brand() {
  packagewriter::StubBranding branding;
  // An 8-bit bitmap, a 32-bit bitmap and a 256-pixel PNG; the tests below expect them as icons 1
  // to 3 in this order.
  branding.icon = packagewriter::ReadIconFile(testicon::IconFile({{16, 8, false}, {32, 32, false}, {256, 32, true}}));
  packagewriter::VersionInfo version;
  for (const char* given : {"CompanyName=Example Ltd", "FileVersion=2.0.1", "ProductName=Example"})
    packagewriter::AddVersionString(version, given);
  // version can be left unset, as iconOnly does below; the tests read it through *brand.version.
  branding.version = version;
  return branding;
}

// The parameter picks the stub's optional header: true builds PE32+, false PE32, matching the
// data-directory offsets 112 and 96 used in the tests.
class Branding : public ::testing::TestWithParam<bool> {};  // PE32+ or PE32

TEST_P(Branding, NewResourceSectionKeepsWhatTheLoaderAndWindowsNeed) {
  const Bytes stub = fixtures::PeStub({GetParam()});
  const Bytes branded = packagewriter::BrandStub(stub, Brand());
  std::string error;
  ASSERT_TRUE(pe::CheckStubLayout(branded, error)) << error;  // headers at 256, slot free, checksum right
  pe::PeImage before, after;
  ASSERT_TRUE(pe::ReadPeImage(stub, before, error));
  ASSERT_TRUE(pe::ReadPeImage(branded, after, error));
  // The checksum field is filled in, not left at zero.
  EXPECT_NE(pe::Read32(branded, after.CheckSumOffset()), 0u);
  // Code, resources and relocations, in that order, both before and after branding.
  ASSERT_EQ(after.Sections.size(), 3u);
  const pe::Section &code = after.Sections[0], &rsrc = after.Sections[1], &reloc = after.Sections[2];

  // The headers up to the section table are the stub's but for the fields
  // that follow the new section; the code is untouched.
  for (size_t i = 0; i < before.HeadersEnd(); ++i) {
    // opt + 8 is SizeOfInitializedData and opt + 56 SizeOfImage; directories + 16 holds the
    // resource directory's RVA and size and directories + 40 the relocation RVA; in the section
    // headers +8 is the virtual size, +12 the virtual address, +16 the raw size and +20 the raw
    // offset. Only these may differ from the stub.
    const size_t opt = before.OptionalHeaderOffset, directories = opt + (GetParam() ? 112 : 96);
    const bool follows = (i >= opt + 8 && i < opt + 12) || (i >= opt + 56 && i < opt + 60) ||
                         (i >= before.CheckSumOffset() && i < before.CheckSumOffset() + 4) ||
                         (i >= directories + 16 && i < directories + 24) || (i >= directories + 40 && i < directories + 44) ||
                         (i >= rsrc.HeaderOffset + 8 && i < rsrc.HeaderOffset + 12) ||
                         (i >= rsrc.HeaderOffset + 16 && i < rsrc.HeaderOffset + 20) ||
                         (i >= reloc.HeaderOffset + 12 && i < reloc.HeaderOffset + 24);
    if (!follows) {
      ASSERT_EQ(branded[i], stub[i]) << "header byte " << i;
    }
  }
  // The code section is compared at the same file offset, so nothing before the resources may
  // shift.
  EXPECT_TRUE(std::equal(stub.begin() + code.RawOffset, stub.begin() + code.RawOffset + code.RawSize,
                         branded.begin() + code.RawOffset));

  // The relocations move behind the resources, whole, and stay found.
  EXPECT_EQ(rsrc.VirtualAddress, before.Sections[1].VirtualAddress);
  // Relocations start at the first 0x1000 boundary after the resources' virtual end: resources at
  // 0x2000 and 0x1234 long would put them at 0x4000.
  EXPECT_EQ(reloc.VirtualAddress, (rsrc.VirtualAddress + rsrc.VirtualSize + 0xFFF) / 0x1000 * 0x1000);
  // In the file they follow the resources directly, and the resources take a whole number of
  // 0x200-byte blocks.
  EXPECT_EQ(reloc.RawOffset, rsrc.RawOffset + rsrc.RawSize);
  EXPECT_EQ(rsrc.RawSize % 0x200, 0u);
  EXPECT_EQ(after.Directory(5).Rva, reloc.VirtualAddress);
  // The relocation table moves whole: its size in the directory and its bytes stay the stub's.
  EXPECT_EQ(after.Directory(5).Size, before.Directory(5).Size);
  EXPECT_TRUE(std::equal(stub.begin() + before.Sections[2].RawOffset,
                         stub.begin() + before.Sections[2].RawOffset + before.Sections[2].RawSize,
                         branded.begin() + reloc.RawOffset));
  // The expected SizeOfImage ends one 0x1000 page after the relocations start, as the relocations
  // here fit one page.
  EXPECT_EQ(pe::Read32(branded, after.OptionalHeaderOffset + 56),
            reloc.VirtualAddress + 0x1000) << "SizeOfImage";
  EXPECT_EQ(after.Directory(pe::kDirectoryResource).Rva, rsrc.VirtualAddress);
  EXPECT_EQ(after.Directory(pe::kDirectoryResource).Size, rsrc.VirtualSize);
  // The file ends with the relocations; nothing is left after them.
  EXPECT_EQ(branded.size(), reloc.RawOffset + reloc.RawSize);

  // The resources: the author's icon and version, the stub's manifest as it was.
  std::vector<pe::ResourceItem> items;
  ASSERT_TRUE(pe::ReadResources(branded, after, items, error)) << error;
  std::vector<uint32_t> types;
  for (const pe::ResourceItem& item : items) types.push_back(item.type.id);
  // Sorted by type id: three icon images (3), the icon group (14), the version (16) and the
  // manifest (24).
  EXPECT_EQ(types, (std::vector<uint32_t>{3, 3, 3, 14, 16, 24}));
  const packagewriter::StubBranding brand = Brand();
  // The images keep the .ico file's order and bytes as icons 1 to 3.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(items[i].data, brand.icon[i].data) << "icon " << i + 1;
  // The group is rebuilt from the same images numbered from 1, so it must equal IconGroupData with
  // id 1.
  EXPECT_EQ(items[3].data, packagewriter::IconGroupData(brand.icon, 1));
  EXPECT_EQ(items[4].data, packagewriter::BuildVersionResource(*brand.version));
  // The version was given no language and comes out under 0x0409.
  EXPECT_EQ(items[4].language, 0x0409);
  EXPECT_EQ(std::string(items[5].data.begin(), items[5].data.end()), toolmanifest::StubManifest());

  // Branding again gives the same bytes; branding the branded stub with its
  // own brand too.
  EXPECT_EQ(packagewriter::BrandStub(stub, Brand()), branded);
  EXPECT_EQ(packagewriter::BrandStub(branded, Brand()), branded);
}

TEST_P(Branding, CodeIdentitySurvivesTheBrandButNotAChangeOfCodeOrManifest) {
  const Bytes stub = fixtures::PeStub({GetParam()});
  std::string identity, error;
  ASSERT_TRUE(toolhash::StubCodeIdentity(stub, identity, error)) << error;
  const Bytes branded = packagewriter::BrandStub(stub, Brand());
  packagewriter::StubBranding iconOnly;
  iconOnly.icon = Brand().icon;
  // Returns the code identity, or "none: " and the reason, so a failure shows up as a mismatch in
  // the comparison.
  const auto codeIdentity = [&](const Bytes& image) {
    std::string value, why;
    return toolhash::StubCodeIdentity(image, value, why) ? value : "none: " + why;
  };
  // A package over the stub fills the locator, and signing sets the
  // certificate entry and the checksum.
  Bytes packaged = branded;
  // Bytes 128..151 are the locator slot that a package fills; here a running pattern fills it.
  for (size_t i = 128; i < 152; ++i) packaged[i] = static_cast<uint8_t>(i);
  pe::PeImage headers;
  ASSERT_TRUE(pe::ReadPeImage(packaged, headers, error));
  // Data directory 4, the certificate table, begins 32 bytes into the directories; an offset and
  // size there are what signing sets.
  const size_t certificate = headers.OptionalHeaderOffset + (GetParam() ? 112 : 96) + 32;
  pe::Write32(packaged, certificate, 0x123400), pe::Write32(packaged, certificate + 4, 0x800);

  // The brand, a brand of the icon alone, and the packaging and signing fields all leave the code
  // identity as the stub's.
  EXPECT_EQ(codeIdentity(branded), identity);
  EXPECT_EQ(codeIdentity(packagewriter::BrandStub(stub, iconOnly)), identity);
  EXPECT_EQ(codeIdentity(packaged), identity);
  // The identity over the whole image does change with the brand.
  EXPECT_NE(toolhash::StubIdentity(branded), toolhash::StubIdentity(stub)) << "the whole image differs";

  Bytes code = branded;
  // One bit of code, 100 bytes into the code section.
  code[fixtures::kPeStubCodeOffset + 100] ^= 1;
  Bytes manifest = branded;
  const std::string text(manifest.begin(), manifest.end());
  const size_t level = text.find("asInvoker");
  ASSERT_NE(level, std::string::npos);
  // Changing the case of one letter of the execution level changes the manifest without changing
  // its length.
  manifest[level] = 'A';
  Bytes relocations = branded;
  // The relocations end the file in a 0x200-byte block; byte 8 is past the block's page RVA and
  // size, inside its entries.
  relocations[relocations.size() - 0x200 + 8] ^= 1;
  for (const Bytes* changed : {&code, &manifest, &relocations}) {
    const std::string other = codeIdentity(*changed);
    // Each changed image still yields an identity of the "sha256:" form, not an error, and it
    // differs from the original.
    EXPECT_EQ(other.rfind("sha256:", 0), 0u) << other;
    EXPECT_NE(other, identity);
  }
}

// Names the two runs Pe32Plus and Pe32 after the parameter.
INSTANTIATE_TEST_SUITE_P(Widths, Branding, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pe32Plus" : "Pe32"; });

TEST(Branding, RefusesAStubItCannotRewriteSafely) {
  const struct {
    const char* what;
    std::function<Bytes()> stub;
    const char* error;
  } rows[] = {
      {"a section after the resources that is not the relocations",
       [] { return fixtures::PeStub({false, true}); }, "section .data follows the resource section and cannot move"},
      {"a signed stub", [] { Bytes b = fixtures::PeStub(); pe::Write32(b, 256 + 24 + 96 + 36, 0x80); return b; },
       "the image is signed"},
      {"no resource directory", [] { Bytes b = fixtures::PeStub(); pe::Write32(b, 256 + 24 + 96 + 16, 0); return b; },
       "no resource section"},
      {"relocations that patch the resources",
       [] { Bytes b = fixtures::PeStub(); pe::Write32(b, b.size() - 0x200, 0x2000); return b; },
       "patch the resource section"},
      {"not a PE image", [] { return packagewriter::MinimalStub(); }, "not a PE32 or PE32+ image"},
  };
  // In the rows, 256 + 24 is the PE32 stub's optional header and + 96 its data directories: + 36
  // is the certificate table's size, + 16 the resource directory's RVA. 0x2000 written at the
  // start of the relocations sets the first block's page RVA, which the expected error says falls
  // on the resources.
  for (const auto& row : rows) {
    const std::string error = ErrorOf([&] { packagewriter::BrandStub(row.stub(), Brand()); });
    EXPECT_NE(error.find(row.error), std::string::npos) << row.what << ": " << error;
    // Every refusal begins with the same prefix, whatever the cause.
    EXPECT_EQ(error.rfind("the stub cannot be branded: ", 0), 0u) << error;
  }
}

}  // namespace
