#pragma once
// The annotated bonds of one input as lines of text: the classic bond lines,
// tab-separated values, or JSON Lines.

#include <cstddef>
#include <string>
#include <string_view>

#include <quelltor/analysis.hpp>

namespace quelltor {

enum class RowFormat { text, tsv, jsonl };

/// The field names of an annotated bond, in their order.
inline constexpr const char* kBondFields[] = {"file",
                                              "donor",
                                              "donor_model",
                                              "donor_chain",
                                              "donor_seq",
                                              "donor_icode",
                                              "donor_res",
                                              "donor_atom",
                                              "acceptor",
                                              "acceptor_model",
                                              "acceptor_chain",
                                              "acceptor_seq",
                                              "acceptor_icode",
                                              "acceptor_res",
                                              "acceptor_atom",
                                              "h_o",
                                              "n_o",
                                              "angle",
                                              "energy"};

/// The TSV header: the field names, tab-separated, and an end of line.
std::string TsvHeader();

/// Appends the lines of bonds [first, last) of `analysis`, read from `file`
/// (the input as given). In text, `file` and a colon start each line when
/// `prefix_text` is set, as grep marks the lines of several files.
void AppendBondRows(RowFormat format, const Analysis& analysis, std::string_view file,
                    bool prefix_text, std::size_t first, std::size_t last, std::string& out);

/// `field` as a TSV field: a tab, line feed, carriage return and backslash as
/// \t, \n, \r and \\, any other byte below 0x20 as \xhh; the rest unchanged.
void AppendTsvField(std::string& out, std::string_view field);

/// `bytes` as a JSON string, quotes included, always valid UTF-8: valid UTF-8
/// sequences are copied, a byte that is not part of one is written as the
/// code point of the same value (\u00hh); quote, backslash and the bytes
/// below 0x20 are escaped.
void AppendJsonString(std::string& out, std::string_view bytes);

/// `value` as printf's "%.*f" writes it, with `decimals` decimals.
void AppendFixed(std::string& out, double value, int decimals);

}  // namespace quelltor
