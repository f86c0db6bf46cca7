#include "text/plain_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <quelltor/structure/pdb_record.hpp>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::bits;

// The library's conversions on a NUL-terminated copy: the forms the field
// conversions must equal bit for bit.
double library_strtod(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
float library_atof(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }
int library_atoi(const std::string& text) { return std::atoi(text.c_str()); }

std::uint64_t double_bits(double value) {
  std::uint64_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

TEST(plain_number, takes_the_plain_fixed_point_forms) {
  // Expected values: the library's strtod on the same text.
  for (const char* text : {"  17.047",
                           "-479.856",
                           "       0",
                           "      -0",
                           "     -0.",
                           "    +1.5",
                           "      .5",
                           "     -.5",
                           "      5.",
                           "   1.0005",
                           "1.5 junk",
                           "00000001",
                           "999999999999999",
                           "0.00000000000001",
                           "12345678",
                           "-999.999",
                           "9999.999",
                           "    -0.0",
                           "   +12.5",
                           "  -0.000",
                           "0000.000",
                           "1 23.456",
                           "  12.3 4",
                           "",
                           "7"}) {
    double value = 12345.0;
    const bool plain = ParsePlainDecimal(text, value);
    if (*text == '\0') {
      EXPECT_FALSE(plain);  // no digit: left to the library, which gives 0
      continue;
    }
    ASSERT_TRUE(plain) << '"' << text << '"';
    EXPECT_EQ(double_bits(value), double_bits(library_strtod(text))) << '"' << text << '"';
  }
  double value = 0;
  ASSERT_TRUE(ParsePlainDecimal("      -0", value));
  EXPECT_TRUE(std::signbit(value));
  // The 8-byte coordinate form, taken by its own path.
  for (const char* text :
       {"  17.047", "-479.856", "9999.999", "   0.001", "  -0.000", "+123.456"}) {
    float coordinate = 12345.0f;
    ASSERT_TRUE(ParsePdbCoordinate(text, coordinate)) << '"' << text << '"';
    EXPECT_EQ(bits(coordinate), bits(library_atof(text))) << '"' << text << '"';
  }
  float coordinate = 0;
  for (const char* text :
       {"  17.05 ", "  17.0470", " 17.0470", "  17,047", " - 7.047", "1e1.000"}) {
    EXPECT_FALSE(ParsePdbCoordinate(text, coordinate)) << '"' << text << '"';
  }
}

TEST(plain_number, coordinate_product_rounds_as_the_quotient_for_every_value) {
  // The coordinate path multiplies the thousandths by 0.001 where strtod's
  // value is the correctly rounded quotient m / 1000; both must round to the
  // same float for every m that 7 digits can hold.
  long differ = 0;
  for (std::uint32_t m = 0; m < 10000000; ++m) {
    const double quotient = static_cast<double>(m) / 1000;
    differ += static_cast<float>(static_cast<double>(m) * 0.001) != static_cast<float>(quotient);
  }
  EXPECT_EQ(differ, 0);
}

TEST(plain_number, leaves_every_other_form_to_the_library) {
  for (const char* text : {"        ",
                           "       -",
                           "       .",
                           "      -.",
                           "   1e3  ",
                           "  1.5E-2",
                           "  0x1p-3",
                           "     nan",
                           "     inf",
                           "infinity",
                           " 1.5.5  ",
                           "\t   1.0",
                           "   1.0\r",
                           "  +-1.0",
                           "1234567890123456",
                           "   1.0x",
                           "1,5",
                           "  - 1.000",
                           " -+1.000",
                           "\x80\x80\x80"
                           "1.000"}) {
    double value = 12345.0;
    EXPECT_FALSE(ParsePlainDecimal(text, value)) << '"' << text << '"';
    EXPECT_EQ(value, 12345.0);
  }
  double value = 0;
  EXPECT_FALSE(ParsePlainDecimal(std::string_view("  1.5\0"
                                                  "00",
                                                  8),
                                 value));  // NUL inside
}

TEST(plain_number, integers_follow_atoi) {
  struct Case {
    const char* text;
    bool plain;
  };
  for (const Case& c :
       {Case{"   1", true}, Case{"-999", true}, Case{"+007", true}, Case{"12AB", true},
        Case{"  - 5", true}, Case{"    ", true}, Case{"", true}, Case{"123456789", true},
        Case{"1234567890", false}, Case{"\t  5", false}, Case{"  \r5", false}, Case{"-+5", true}}) {
    std::int32_t value = -12345;
    ASSERT_EQ(ParsePlainInteger(c.text, value), c.plain) << '"' << c.text << '"';
    if (c.plain) {
      EXPECT_EQ(value, library_atoi(c.text)) << '"' << c.text << '"';
    }
    EXPECT_EQ(field_atoi(c.text), library_atoi(c.text)) << '"' << c.text << '"';
  }
}

// Random field texts of the shapes that real and broken files hold.
class FieldTexts {
 public:
  explicit FieldTexts(std::uint32_t seed) : rng_(seed) {}

  // Blanks, a sign, digits around a point, then blanks or junk, within 16.
  std::string fixed_point() {
    std::string s(pick(6), ' ');
    if (pick(3) == 0) s += "+-"[pick(2)];
    const int before = static_cast<int>(pick(9));
    for (int k = 0; k < before; ++k) s += digit();
    if (pick(5) != 0) {
      s += '.';
      const int after = static_cast<int>(pick(9));
      for (int k = 0; k < after; ++k) s += digit();
    }
    switch (pick(12)) {
      case 0:
        s += ' ';
        s += junk();
        break;
      case 1:
        s += junk();
        break;
      case 2:
        s += std::string(pick(4), ' ');
        break;
      default:
        break;
    }
    return s.substr(0, 1 + pick(16));
  }

  // The 8-byte %8.3f form of PDB coordinates, and the same with one byte
  // changed to any value: the texts just inside and just outside that form.
  std::string pdb_coordinate() {
    std::uint32_t limit = 10;
    for (std::uint32_t d = pick(7); d > 0; --d) limit *= 10;  // 1 to 7 digits
    const double magnitude = static_cast<double>(pick(limit)) / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%8.3f", pick(2) ? magnitude : -magnitude);
    std::string s(text);
    s.resize(8, ' ');
    if (pick(4) == 0) s[pick(8)] = static_cast<char>(pick(256));
    if (pick(20) == 0) s[pick(8)] = "+- .0"[pick(5)];
    return s;
  }

  // Any bytes from the characters that can matter to strtod.
  std::string adversarial() {
    static const char alphabet[] = " 0123456789.+-eExXpPnNaAiIfFtTyY\t\r\n\v\f\0z,";
    std::string s;
    const std::size_t length = pick(17);
    for (std::size_t k = 0; k < length; ++k) s += alphabet[pick(sizeof alphabet - 1)];
    return s;
  }

  // A point halfway between two neighbouring floats, printed in fixed
  // notation with as many digits as fit 16 bytes: the hardest cases for
  // rounding twice, through double to float.
  std::string near_float_midpoint() {
    // Floats from 2^-20 to 2^40: their fixed-point texts keep enough digits.
    const float f = test::from_bits(0x2D800000u + pick(0x53800000u - 0x2D800000u));
    const double mid = (double{f} + double{std::nextafter(f, INFINITY)}) / 2;
    char text[400];
    for (int decimals = 15; decimals >= 0; --decimals) {
      std::snprintf(text, sizeof text, "%.*f", decimals, pick(2) ? mid : -mid);
      if (std::strlen(text) <= kMaxFieldText) break;
    }
    return text;
  }

  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

 private:
  char digit() { return static_cast<char>('0' + pick(10)); }
  std::string junk() {
    static const std::vector<std::string> tails = {
        "e5", "E-3", "x", ".", "\r", "\t", std::string(1, '\0'), "A", "5", "-", "e", "p1"};
    return tails[pick(static_cast<std::uint32_t>(tails.size()))];
  }
  std::mt19937_64 rng_;
};

TEST(plain_number, agrees_with_atof_on_millions_of_field_texts) {
  FieldTexts texts(20240611);
  long plain = 0;
  long total = 0;
  long mismatches = 0;
  long coordinates = 0;
  auto check = [&](const std::string& text) {
    ASSERT_LE(text.size(), kMaxFieldText);
    ++total;
    double value;
    bool same = true;
    if (ParsePlainDecimal(text, value)) {
      ++plain;
      same = double_bits(value) == double_bits(library_strtod(text));
    }
    float coordinate;
    if (ParsePdbCoordinate(text, coordinate)) {
      ++coordinates;
      same = same && bits(coordinate) == bits(library_atof(text));
    }
    same = same && bits(field_atof(text)) == bits(library_atof(text));
    if (!same && mismatches++ < 10) ADD_FAILURE() << "differs from atof: \"" << text << '"';
  };
  for (int k = 0; k < 1500000; ++k) check(texts.pdb_coordinate());
  for (int k = 0; k < 1500000; ++k) check(texts.fixed_point());
  for (int k = 0; k < 1000000; ++k) check(texts.adversarial());
  for (int k = 0; k < 300000; ++k) check(texts.near_float_midpoint());
  // Every text of up to three bytes over the characters that matter most.
  const std::string alphabet = std::string(" 09.-+e") + '\0' + "x\t";
  std::string text;
  for (std::size_t a = 0; a <= alphabet.size(); ++a)
    for (std::size_t b = 0; b <= alphabet.size(); ++b)
      for (std::size_t c = 0; c <= alphabet.size(); ++c) {
        text.clear();
        for (std::size_t i : {a, b, c}) {
          if (i < alphabet.size()) text += alphabet[i];
        }
        check(text);
      }
  EXPECT_EQ(mismatches, 0);
  // The fast path must carry the plain forms, not just agree by declining.
  EXPECT_GT(plain, total / 3) << plain << " of " << total;
  EXPECT_GT(coordinates, 1000000) << coordinates << " of " << total;
}

TEST(plain_number, agrees_with_atoi_on_random_field_texts) {
  FieldTexts texts(7);
  for (int k = 0; k < 500000; ++k) {
    const std::string text = k % 2 ? texts.adversarial() : texts.fixed_point();
    ASSERT_EQ(field_atoi(text), library_atoi(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quelltor
