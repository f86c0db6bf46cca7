#pragma once
// The words of CIF syntax: what a token is, and the reserved words that a
// bare value may not be.

#include <cstddef>
#include <string_view>

#include "text/ascii_case.hpp"

namespace quelltor {

/// What a token is.
enum class CifTokenKind {
  value,   ///< a data value: bare, quoted or a text field
  tag,     ///< a data name, starting with '_'
  loop,    ///< loop_
  data,    ///< data_NAME: a data block begins
  save,    ///< save_ or save_NAME: a save frame begins or ends
  global,  ///< global_
  stop,    ///< stop_
  end,     ///< the input is exhausted (or a read failed)
  error,   ///< a quoted value or text field that is never closed
};

/// The kind of a bare token of `size` bytes whose first bytes (at least 7,
/// or all of it) are `text`.
inline CifTokenKind ClassifyBare(std::string_view text, std::size_t size) {
  // Every reserved word has its '_' as fifth or seventh byte: most values
  // are told apart at once.
  const bool fifth = size >= 5 && text[4] == '_';
  if (!fifth && !(size == 7 && text[6] == '_')) return CifTokenKind::value;
  if (StartsWithIgnoringCase(text, "data_")) return CifTokenKind::data;
  if (StartsWithIgnoringCase(text, "save_")) return CifTokenKind::save;
  if (size == 5 && StartsWithIgnoringCase(text, "loop_")) return CifTokenKind::loop;
  if (size == 5 && StartsWithIgnoringCase(text, "stop_")) return CifTokenKind::stop;
  if (size == 7 && StartsWithIgnoringCase(text, "global_")) return CifTokenKind::global;
  return CifTokenKind::value;
}

}  // namespace quelltor
