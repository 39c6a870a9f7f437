// KvnLexer: the hand-written expression tokenizer. It splits one expression text into
// numbers, names, strings, operators, superscript runs and root signs, with the byte
// column of each; it knows no statements, keywords or units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace korvane::script {

// The token kinds in their fixed order: name, the word that names the kind.
#define KORVANE_TOKEN_KINDS(X) \
  X(Number, "NUMBER")          \
  X(Ident, "IDENT")            \
  X(String, "STRING")          \
  X(Op, "OP")                  \
  X(Sup, "SUP")                \
  X(Sqrt, "SQRT")

enum class TokenKind : std::uint8_t {
#define KORVANE_TOKEN_KIND_ENUM(name, word) name,
  KORVANE_TOKEN_KINDS(KORVANE_TOKEN_KIND_ENUM)
#undef KORVANE_TOKEN_KIND_ENUM
};

// "NUMBER", "IDENT", "STRING", "OP", "SUP" or "SQRT".
std::string_view token_kind_word(TokenKind kind);

struct KvnToken {
  TokenKind kind;
  // The token as written; for a string the characters between the delimiters, for the
  // root sign "√". For every kind but Number and Sqrt this is also the payload.
  std::string text;
  // Byte offset of the token's first byte in the input, from 0.
  std::size_t column;
  // The payload of a Number token: its text read as a double.
  double number = 0.0;

  bool operator==(const KvnToken&) const = default;
};

struct KvnLexer {
  std::string_view input;
  std::size_t pos = 0;

  // Reads `input` from `pos` to its end. No end-of-input token; no tokens on failure.
  Result<std::vector<KvnToken>> tokenize();
};

}  // namespace korvane::script
