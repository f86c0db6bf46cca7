/*
 * Checks the text XmlEscaped gives for raw bytes and for code points. Bytes are compared with
 * hand-written results: a well-formed UTF-8 sequence becomes one numeric reference, and other high
 * bytes are taken singly as Latin-1. Code points already decoded go in as a std::u32string.
 */
#include "report/xml_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quelltor {
namespace {

struct Case {
  const char* what;
  std::string bytes;
  const char* expected;  // written out by hand from the UTF-8 tables
};

TEST(xml_text, every_byte_sequence_gives_ascii_xml) {
  // In the cut sequence E2 82 x, E2 stands alone as U+00E2, while 82 lies in 80-9F and becomes
  // U+FFFD.
  const Case cases[] = {
      {"plain", "1crn.pdb", "1crn.pdb"},
      {"markup", "a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"two-byte UTF-8", "\xC3\xBC", "&#xFC;"},
      {"three-byte UTF-8", "\xE2\x82\xAC", "&#x20AC;"},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "&#x1F600;"},
      {"stray Latin-1 byte", "caf\xE9.pdb", "caf&#xE9;.pdb"},
      {"stray byte of the C1 range", "\x85", "&#xFFFD;"},
      {"cut sequence, then ASCII", "\xE2\x82x", "&#xE2;&#xFFFD;x"},
      {"overlong slash", "\xC0\xAF", "&#xC0;&#xAF;"},
      {"surrogate", "\xED\xA0\x80", "&#xED;&#xA0;&#xFFFD;"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "&#xF4;&#xFFFD;&#xFFFD;&#xFFFD;"},
      {"noncharacter U+FFFE", "\xEF\xBF\xBE", "&#xFFFD;"},
      {"C1 control as UTF-8", "\xC2\x85", "&#xFFFD;"},
      {"controls", std::string("a\x01\t\n\x7F", 5) + std::string(1, '\0') + "b", "a^A^I^J^?^@b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XmlEscaped(std::string_view(c.bytes)), c.expected) << c.what;
}

TEST(xml_text, characters_xml_forbids_are_replaced_when_given_decoded) {
  // A decoded 0x1 becomes U+FFFD, whereas the byte 01 above is written ^A.
  EXPECT_EQ(XmlEscaped(std::u32string{U'a', 0x1, 0xFFFF, 0xD800, 0x110000, 0x9F, U'\u03B1'}),
            "a&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#x3B1;");
}

}  // namespace
}  // namespace quelltor
