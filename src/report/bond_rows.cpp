#include "report/bond_rows.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <quelltor/geometry/bond_lines.hpp>

namespace quelltor {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, const char* lead, unsigned char byte) {
  out += lead;
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The bytes [first, last) of a buffer (the pointer-pair overload of append
// takes the slow path of a general range).
void AppendSpan(std::string& out, const char* first, const char* last) {
  out.append(first, static_cast<std::size_t>(last - first));
}

void AppendInteger(std::string& out, std::int64_t value) {
  char text[24];
  AppendSpan(out, text, std::to_chars(text, text + sizeof text, value).ptr);
}

// True when no byte of `field` needs a TSV escape, as nearly every name.
bool PlainTsv(std::string_view field) {
  for (const char c : field) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return false;
  }
  return true;
}

// True when every byte of `text` stands for itself in a JSON string.
bool PlainJson(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// A blank chain or insertion code is an empty field.
std::string_view CodeField(const char& code) {
  return code == ' ' ? std::string_view() : std::string_view(&code, 1);
}

// The length of the valid UTF-8 sequence at the start of `s`, or 0 (the
// well-formed byte sequences of the Unicode standard, table 3-7: no overlong
// forms, no surrogates, nothing above U+10FFFF).
std::size_t Utf8Sequence(std::string_view s) {
  const auto at = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
  }
  return length;
}

// One number field of JSON: a value that is not finite has no JSON number.
void AppendJsonNumber(std::string& out, double value, int decimals) {
  if (std::isfinite(value)) {
    AppendFixed(out, value, decimals);
  } else {
    out += "null";
  }
}

void AppendTsvRow(const AnnotatedBond& b, std::string_view file, std::string& out) {
  const ResUnit& d = *b.donor_atom;
  const ResUnit& a = *b.acceptor_atom;
  AppendTsvField(out, file);
  out += '\t';
  AppendInteger(out, b.bond.donor);
  out += '\t';
  AppendInteger(out, b.donor_model);
  out += '\t';
  AppendTsvField(out, CodeField(d.chainID));
  out += '\t';
  AppendInteger(out, d.resSeq);
  out += '\t';
  AppendTsvField(out, CodeField(d.iCode));
  out += '\t';
  AppendTsvField(out, d.resName);
  out += '\t';
  AppendTsvField(out, d.atomName);
  out += '\t';
  AppendInteger(out, b.bond.acceptor);
  out += '\t';
  AppendInteger(out, b.acceptor_model);
  out += '\t';
  AppendTsvField(out, CodeField(a.chainID));
  out += '\t';
  AppendInteger(out, a.resSeq);
  out += '\t';
  AppendTsvField(out, CodeField(a.iCode));
  out += '\t';
  AppendTsvField(out, a.resName);
  out += '\t';
  AppendTsvField(out, a.atomName);
  out += '\t';
  AppendFixed(out, double{b.h_o}, 3);
  out += '\t';
  AppendFixed(out, double{b.n_o}, 3);
  out += '\t';
  AppendFixed(out, b.angle, 2);
  out += '\t';
  AppendFixed(out, b.energy, 2);
  out += '\n';
}

void AppendJsonlRow(const AnnotatedBond& b, std::string_view file, std::string& out) {
  const ResUnit& d = *b.donor_atom;
  const ResUnit& a = *b.acceptor_atom;
  std::size_t field = 0;
  // `"name":` of the next field, with the comma before every one but the first.
  const auto key = [&out, &field] {
    out += field == 0 ? "{\"" : ",\"";
    out += kBondFields[field++];
    out += "\":";
  };
  key();
  AppendJsonString(out, file);
  key();
  AppendInteger(out, b.bond.donor);
  key();
  AppendInteger(out, b.donor_model);
  key();
  AppendJsonString(out, CodeField(d.chainID));
  key();
  AppendInteger(out, d.resSeq);
  key();
  AppendJsonString(out, CodeField(d.iCode));
  key();
  AppendJsonString(out, d.resName);
  key();
  AppendJsonString(out, d.atomName);
  key();
  AppendInteger(out, b.bond.acceptor);
  key();
  AppendInteger(out, b.acceptor_model);
  key();
  AppendJsonString(out, CodeField(a.chainID));
  key();
  AppendInteger(out, a.resSeq);
  key();
  AppendJsonString(out, CodeField(a.iCode));
  key();
  AppendJsonString(out, a.resName);
  key();
  AppendJsonString(out, a.atomName);
  key();
  AppendJsonNumber(out, double{b.h_o}, 3);
  key();
  AppendJsonNumber(out, double{b.n_o}, 3);
  key();
  AppendJsonNumber(out, b.angle, 2);
  key();
  AppendJsonNumber(out, b.energy, 2);
  out += "}\n";
}

void AppendTextLine(const HydrogenBond& bond, std::string_view file, bool prefix,
                    std::string& out) {
  if (prefix) {
    out += file;
    out += ':';
  }
  char line[kLongestBondLine];
  AppendSpan(out, line, FormatBondLine(line, bond));
}

}  // namespace

std::string TsvHeader() {
  std::string header;
  for (const char* name : kBondFields) {
    if (!header.empty()) header += '\t';
    header += name;
  }
  header += '\n';
  return header;
}

void AppendBondRows(RowFormat format, const Analysis& analysis, std::string_view file,
                    bool prefix_text, std::size_t first, std::size_t last, std::string& out) {
  // Room for the usual rows at once, rather than growing by copies (and
  // never less than doubling, so that calls in a row stay linear).
  const std::size_t row = format == RowFormat::jsonl ? 360 : format == RowFormat::tsv ? 120 : 64;
  const std::size_t needed = out.size() + (last - first) * (row + file.size());
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  for (std::size_t k = first; k < last; ++k) {
    const HydrogenBond& bond = analysis.bonds[k];
    switch (format) {
      case RowFormat::text:
        AppendTextLine(bond, file, prefix_text, out);
        break;
      case RowFormat::tsv:
        AppendTsvRow(analysis.annotate(bond), file, out);
        break;
      case RowFormat::jsonl:
        AppendJsonlRow(analysis.annotate(bond), file, out);
        break;
    }
  }
}

void AppendTsvField(std::string& out, std::string_view field) {
  if (PlainTsv(field)) {
    out += field;
    return;
  }
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20) {
          AppendHexByte(out, "\\x", byte);
        } else {
          out += c;
        }
    }
  }
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  if (PlainJson(bytes)) {
    out += bytes;
    bytes = {};
  }
  while (!bytes.empty()) {
    const char c = bytes.front();
    const auto byte = static_cast<unsigned char>(c);
    std::size_t taken = 1;
    if (byte >= 0x80) {
      taken = Utf8Sequence(bytes);
      if (taken == 0) {
        AppendHexByte(out, "\\u00", byte);
        taken = 1;
      } else {
        out.append(bytes.data(), taken);
      }
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      switch (c) {
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          AppendHexByte(out, "\\u00", byte);
      }
    } else {
      out += c;
    }
    bytes.remove_prefix(taken);
  }
  out += '"';
}

void AppendFixed(std::string& out, double value, int decimals) {
  // to_chars with a precision writes what printf("%.*f") writes, several
  // times faster. A double below 1e309 has at most 309 digits before the point.
  char text[400];
  out.append(
      text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr);
}

}  // namespace quelltor
