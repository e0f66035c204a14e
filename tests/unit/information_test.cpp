#include "collector/information.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "public/env.h"
#include "public/interfaces.h"
#include "public/json.h"
#include "public/user.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(AddressRetention, KeepsOnlyMaskedIPv4In192168_0ForNingbo) {
  struct Case {
    const char* what;
    Bytes address;
    bool mask;
    const char* region;
    const char* kept;
  };
  const Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 0, 7};
  const Bytes v6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 168, 0, 7};
  const Case cases[] = {
      {"in range", {192, 168, 0, 15}, true, "宁波", "192.168.0.15"},
      {"loopback", {127, 0, 0, 1}, true, "宁波", ""},
      {"other network", {10, 0, 0, 2}, true, "宁波", ""},
      {"192.168.1.x", {192, 168, 1, 15}, true, "宁波", ""},
      {"no netmask", {192, 168, 0, 15}, false, "宁波", ""},
      {"other region", {192, 168, 0, 15}, true, "郑州", ""},
      {"empty region", {192, 168, 0, 15}, true, "", ""},
      {"region with a blank", {192, 168, 0, 15}, true, "宁波 ", ""},
      {"IPv4-mapped", mapped, true, "宁波", "192.168.0.7"},
      {"IPv6", v6, true, "宁波", ""},
      {"text contains the prefix", {10, 192, 168, 0}, true, "宁波", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(collector::retainedAddress(c.address, c.mask, c.region), c.kept);
  }
}

TEST(AddressRetention, TheTraceSaysWhyNoAddressWasKept) {
  pub::InterfaceList list;
  list.addresses = {{"lo", {127, 0, 0, 1}, true}, {"eth0", {10, 0, 2, 15}, true}};
  EXPECT_EQ(collector::whyNoAddress("宁波", list),
            "no address kept: the region given is \"宁波\" (bytes e5 ae 81 e6 b3 a2), which keeps only 192.168.0.x "
            "addresses; the interfaces hold 127.0.0.1, 10.0.2.15");
  // 宁波 in GBK, as a GBK terminal passes it.
  EXPECT_EQ(collector::whyNoAddress("\xc4\xfe\xb2\xa8", list),
            "no address kept: only the region 宁波 (bytes e5 ae 81 e6 b3 a2) keeps addresses, and the region given "
            "is \"\xc4\xfe\xb2\xa8\" (bytes c4 fe b2 a8)");
  EXPECT_EQ(collector::whyNoAddress("宁波", pub::InterfaceList{}),
            "no address kept: the region given is \"宁波\" (bytes e5 ae 81 e6 b3 a2), which keeps only 192.168.0.x "
            "addresses; the interfaces hold no IPv4 address");
}

TEST(LinkAddress, TheDeviceHoldingAnAddressInEitherForm) {
  pub::InterfaceList list;
  list.addresses = {{"eth0", {192, 168, 0, 15}, true},
                    {"eth0:7", {192, 168, 0, 16}, true},
                    {"eth1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 0, 33}, true}};
  list.links = {{"eth0", {0, 0x1c, 0x42, 0x0a, 0x0b, 0x0c}}, {"eth1", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}}};
  struct Case {
    const char* ip;
    const char* mac;
  };
  for (Case c : {Case{"192.168.0.15", "00:1c:42:0a:0b:0c"}, Case{"192.168.0.16", "00:1c:42:0a:0b:0c"},
                 Case{"192.168.0.33", "aa:bb:cc:dd:ee:ff"}, Case{"192.168.0.34", ""}, Case{"x", ""}}) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(pub::linkAddressHolding(list, c.ip), c.mac);
  }
}

TEST(HardwareAddress, RecognisesSixHexGroups) {
  // A group has one or two hex digits in either case, and the separators are all ":" or all "-".
  for (const char* yes : {"aa:bb:cc:dd:ee:ff", "0:1c:42:a:b:c", "00-1C-42-0A-0B-0C", "0-1-2-3-4-5"})
    EXPECT_TRUE(collector::isHardwareAddress(yes)) << yes;
  // A NUL between groups is no separator (found by the fuzzer).
  EXPECT_FALSE(collector::isHardwareAddress(std::string("a\0a0:1c:4:1c:42", 15)));
  // Besides wrong counts and digits, these cover mixed separators, empty groups, and an extra
  // character at either end, such as the newline that a command's output may leave behind.
  for (const char* no : {"", "no", "(incomplete)", "aa:bb:cc:dd:ee", "aa:bb:cc:dd:ee:ff:00", "aa:bb-cc:dd:ee:ff",
                         "aaa:bb:cc:dd:ee:ff", "gg:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff:", ":aa:bb:cc:dd:ee:f",
                         "aa::cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff\n", "aa.bb.cc.dd.ee.ff"})
    EXPECT_FALSE(collector::isHardwareAddress(no)) << no;
}

// What macOS's arp prints, as macOS writes it; the pipeline keeps the
// fourth blank-separated field (awk '{print $4}'), and the tool keeps that
// when it is a hardware address, else falls back to the interface's own.
TEST(HardwareAddress, MacOsArpAnswersAsMacOsWritesThem) {
  struct Case {
    const char* line;
    const char* fourth;
    bool kept;
  };
  const Case cases[] = {
      {"? (192.168.0.15) at 0:1c:42:a:b:c on en0 ifscope [ethernet]", "0:1c:42:a:b:c", true},
      {"? (192.168.0.15) at (incomplete) on en0 ifscope [ethernet]", "(incomplete)", false},
      {"192.168.0.15 (192.168.0.15) -- no entry", "no", false},
      // The machine's own address.
      {"? (192.168.0.15) at 8c:85:90:1:2:3 on en0 permanent [ethernet]", "8c:85:90:1:2:3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream words(c.line);
    std::string field;
    for (int i = 0; i < 4; ++i) words >> field;
    EXPECT_EQ(field, c.fourth);
    EXPECT_EQ(collector::isHardwareAddress(field), c.kept);
  }
}

TEST(Information, IpStringJoinsWithCommas) {
  collector::information info;
  EXPECT_EQ(info.ipString(), "");
  info.ips = {"192.168.0.15"};
  EXPECT_EQ(info.ipString(), "192.168.0.15");
  info.ips = {"192.168.0.15", "192.168.0.16"};
  EXPECT_EQ(info.ipString(), "192.168.0.15,192.168.0.16");
  // ipString also stores its result in the IP field, so IP reflects the list as it was at the last
  // call.
  EXPECT_EQ(info.IP, "192.168.0.15,192.168.0.16");
}

TEST(Information, MacStringPrintsTheBracketedList) {
  struct Case {
    std::vector<std::string> macs;
    const char* line;
  };
  // Entries are separated by one blank and empty ones still count: {"", "b"} prints "[ b]". A list
  // with one empty entry therefore looks like an empty list.
  for (const Case& c : {Case{{}, "[]\n"}, Case{{""}, "[]\n"}, Case{{"a", "b"}, "[a b]\n"}, Case{{"", "b"}, "[ b]\n"}}) {
    collector::information info;
    info.macaddresses = c.macs;
    testing::internal::CaptureStdout();
    info.macString();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

TEST(Information, CheckNeedsRegionThenName) {
  struct Case {
    const char* region;
    const char* name;
    bool ok;
    const char* printed;
  };
  // The region is checked first, so with both missing only its message appears. 上海 passes because
  // Check asks for a region that is not empty and does not compare it with the values named in the
  // message.
  for (Case c : {Case{"", "", false, "地区信息未输入\n具体参数 --region=宁波\n有效值:宁波、郑州\n"},
                 Case{"", "x", false, "地区信息未输入\n具体参数 --region=宁波\n有效值:宁波、郑州\n"},
                 Case{"郑州", "", false, "姓名未输入\n具体参数 --name=xxx\n"}, Case{"上海", "x", true, ""}}) {
    collector::information info;
    info.Region = c.region;
    info.Name = c.name;
    testing::internal::CaptureStdout();
    EXPECT_EQ(info.Check(), c.ok);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

}  // namespace
