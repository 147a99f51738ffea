#include "dibra/dibra_error.h"

#include <cstdio>
#include <cstring>

namespace {

const char kNote[] = "\n(上記をアプリケーションの作者に正確にお伝えください)";

struct ErrorText {
  int32_t code;
  const char* message;
  bool note;
};

const ErrorText kErrors[] = {
    {-1, "ﾘｿｰｽが見つかりません", true},
    {-2, "登録パターンが多すぎます", true},
    {-3, "メモリ不足です", false},
    {-4, "ファイルのオープンに失敗しました", false},
    {-5, "ROPがCreateRopされていません", true},
    {-6, "ハンドルが無効です", true},
    {-7, "DARが未知のバージョンです。新しいDibraを入手してください", true},
    {-8, "DibraInitされていないDIBRA構造体が渡されました", true},
};

const ErrorText* Find(int32_t code) {
  for (const ErrorText& e : kErrors)
    if (e.code == code) return &e;
  return nullptr;
}

// The platform's box, and a sink put in its place (tests record instead).
DibraErrorSink g_box = nullptr;
DibraErrorSink g_sink = nullptr;

// Longest prefix of s, at most limit bytes, that does not end inside a UTF-8
// sequence.
size_t CutAtCharBoundary(const char* s, size_t len, size_t limit) {
  if (len <= limit) return len;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Room for "#65535" and its NUL.
constexpr size_t kIdTextSize = 8;

// A resource may be named by a 16-bit id in place of a name pointer
// (MAKEINTRESOURCE): such a context is no text and is shown as "#<id>".
const char* ContextText(const char* context, char (&idText)[kIdTextSize]) {
  if (!context) return "";
  const uintptr_t value = reinterpret_cast<uintptr_t>(context);
  if (value >> 16) return context;
  std::snprintf(idText, sizeof idText, "#%u", static_cast<unsigned>(value));
  return idText;
}

}  // namespace

const char* DibraErrorMessage(int32_t code) {
  if (code >= 0) return nullptr;
  const ErrorText* e = Find(code);
  return e ? e->message : "error";
}

bool DibraErrorHasNote(int32_t code) {
  if (code >= 0) return false;
  const ErrorText* e = Find(code);
  return e ? e->note : true;
}

size_t DibraFormatError(int32_t code, const char* context, char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  const char* message = DibraErrorMessage(code);
  if (!message) return 0;
  char idText[kIdTextSize];
  context = ContextText(context, idText);
  const char* note = DibraErrorHasNote(code) ? kNote : "";

  // The context is an argument of the layout, never a format: copy it.
  const size_t mlen = std::strlen(message), nlen = std::strlen(note);
  const size_t tail = 2 + mlen + nlen;  // ": " message note
  if (tail + 1 > size) {
    // Too small even for the message: keep what fits, whole characters only.
    size_t n = CutAtCharBoundary(message, mlen, size - 1);
    std::memcpy(out, message, n);
    out[n] = '\0';
    return n;
  }
  size_t clen = CutAtCharBoundary(context, std::strlen(context), size - 1 - tail);
  char* p = out;
  std::memcpy(p, context, clen), p += clen;
  std::memcpy(p, ": ", 2), p += 2;
  std::memcpy(p, message, mlen), p += mlen;
  std::memcpy(p, note, nlen), p += nlen;
  *p = '\0';
  return static_cast<size_t>(p - out);
}

void DibraError(int32_t code, const char* context) {
  if (code >= 0) return;
  char idText[kIdTextSize];
  context = ContextText(context, idText);
  char text[kDibraErrorTextSize];
  DibraFormatError(code, context, text, sizeof text);
  const DibraErrorSink sink = g_sink ? g_sink : g_box;
  if (sink) sink(code, context ? context : "", text);
}

DibraErrorSink DibraSetErrorSink(DibraErrorSink sink) {
  DibraErrorSink old = g_sink;
  g_sink = sink;
  return old;
}

void DibraSetErrorBox(DibraErrorSink box) { g_box = box; }
