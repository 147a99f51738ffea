#include "framework/frame_title.h"

namespace {

constexpr const wchar_t* kStateSuffixes[] = {L"", L" (Sleep)", L" (Pause)"};

size_t Length(const wchar_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

bool Same(const wchar_t* a, const wchar_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

void FormatFrameTitle(wchar_t* out, size_t size, const wchar_t* base, int sleep, int pause) {
  const wchar_t* suffix = kStateSuffixes[pause ? 2 : sleep ? 1 : 0];
  if (!base) base = L"";
  size_t suffixLen = Length(suffix);
  if (size <= suffixLen) {
    out[0] = L'\0';
    return;
  }
  size_t room = size - 1 - suffixLen;
  size_t n = 0;
  while (n < room && base[n]) ++n;
  // Never keep half of a surrogate pair.
  if (n > 0 && base[n] && base[n - 1] >= 0xD800 && base[n - 1] <= 0xDBFF) --n;
  for (size_t i = 0; i < n; ++i) out[i] = base[i];
  for (size_t i = 0; i <= suffixLen; ++i) out[n + i] = suffix[i];
}

bool IsFrameTitle(const wchar_t* text, const wchar_t* title) {
  if (!text || !title) return false;
  const size_t n = Length(title);
  for (size_t i = 0; i < n; ++i)
    if (text[i] != title[i]) return false;
  for (const wchar_t* suffix : kStateSuffixes)
    if (Same(text + n, suffix)) return true;
  return false;
}
