// The editing operations on the text of the field being edited: typing, deleting, blanking,
// word moves, repainting, and the two number steps (decimal alignment, re-format on Enter).
// Every change goes straight into screen memory in the edit colour, then one refresh.
#include "sayget4/edit_ops.h"

#include <cstddef>
#include <string>

#include "console/console_layer.h"
#include "sayget4/formatting.h"
#include "sayget4/forms_unit.h"

namespace sayget4 {

namespace {

constexpr char kBlank = ' ';

// The national letters that SGAsciiOnly still lets through (u, a, A, o, O, U umlaut, sharp s).
bool IsAllowedNational(uint8_t ch) {
  switch (ch) {
    case 0x81: case 0x84: case 0x8E: case 0x94: case 0x99: case 0x9A: case 0xE1:
      return true;
    default:
      return false;
  }
}

uint8_t At(const std::string& text, int32_t pos) {
  return static_cast<uint8_t>(text[static_cast<std::size_t>(pos - 1)]);
}

// A hook may hand the text back shorter or longer than the field: the operations work on
// exactly Width positions, as the store does.
void Fit(EditorState& editor) {
  if (editor.EditText.size() != editor.Width()) editor.EditText.resize(editor.Width(), kBlank);
}

bool InField(const EditorState& editor, int32_t pos) { return pos >= 1 && pos <= editor.Width(); }

// The picture character at a position, 0 when the field has none there.
uint8_t PictureAt(const EditorState& editor, int32_t pos) {
  const std::string& picture = editor.Picture();
  if (pos < 1 || static_cast<std::size_t>(pos) > picture.size()) return 0;
  return At(picture, pos);
}

bool IsLiteralPos(const EditorState& editor, int32_t pos) {
  return IsLiteralAt(editor, static_cast<int32_t>(editor.ValueCol()) + pos - 1);
}

// The first literal after pos, up to Width; 0 when there is none.
int32_t NextLiteral(const EditorState& editor, int32_t pos) {
  for (int32_t p = pos + 1; p <= editor.Width(); ++p) {
    if (IsLiteralPos(editor, p)) return p;
  }
  return 0;
}

void PutLiterals(EditorState& editor) {
  const std::string& picture = editor.Picture();
  if (picture.empty()) return;
  for (int32_t p = 1; p <= editor.Width(); ++p) {
    if (IsLiteralPos(editor, p)) editor.EditText[static_cast<std::size_t>(p - 1)] = picture[static_cast<std::size_t>(p - 1)];
  }
}

uint8_t EditColorOf(const EditorState& editor) {
  return console::Unit().ActiveGetColor != 0 ? console::Unit().ActiveGetColor : editor.read->FieldColor;
}

// Positions from..Width as one run: the cells are consecutive in screen memory, so a field
// that passes column 80 goes on at the start of the next row.
void PaintFrom(const EditorState& editor, int32_t from) {
  if (from < 1 || static_cast<std::size_t>(from) > editor.EditText.size()) return;
  const auto column = static_cast<uint16_t>(editor.ValueCol() + from - 1);
  console::WriteString(std::string_view(editor.EditText).substr(static_cast<std::size_t>(from - 1)),
                       console::WindowRow(editor.read->Row), console::WindowCol(column),
                       EditColorOf(editor));
}

void PaintCell(const EditorState& editor, int32_t pos) {
  const auto column = static_cast<uint16_t>(editor.ValueCol() + pos - 1);
  console::WriteString(std::string_view(editor.EditText).substr(static_cast<std::size_t>(pos - 1), 1),
                       console::WindowRow(editor.read->Row), console::WindowCol(column),
                       EditColorOf(editor));
}

bool Accepts(const EditorState& editor, int32_t pos, uint8_t ch) {
  const FormsState& u = Unit();
  if (!TypeAccepts(editor.FieldType(), ch)) return false;
  if (!editor.Picture().empty()) {
    const uint8_t pictureChar = PictureAt(editor, pos);
    if (!IsTemplateChar(pictureChar)) return false;  // a literal is never typed over
    const bool custom = pictureChar == static_cast<uint8_t>(u.CustomPictureChar) &&
                        u.ExtraPictureChars.test(pictureChar);
    if (custom ? !u.CustomPictureSet.test(ch) : !PictureAccepts(pictureChar, ch)) return false;
  }
  if (u.SGAsciiOnly && (ch < 0x20 || ch > 0x7E) && !IsAllowedNational(ch)) return false;
  return true;
}

// Deletes the character at pos and closes up its segment; false when the text did not change.
bool DeleteAt(EditorState& editor, int32_t pos) {
  Fit(editor);
  if (!InField(editor, pos) || IsLiteralPos(editor, pos)) return false;
  Unit().SGChanged = true;
  const std::string before = editor.EditText;
  std::string& text = editor.EditText;
  const auto at = static_cast<std::size_t>(pos - 1);
  const int32_t literal = NextLiteral(editor, pos);
  if (literal == 0) {
    text.erase(at, 1);
    text.push_back(kBlank);
  } else {
    // The blank goes just before the literal, which stays where it is.
    const auto lit = static_cast<std::size_t>(literal - 1);
    text = text.substr(0, at) + text.substr(at + 1, lit - at - 1) + kBlank + text.substr(lit);
  }
  PaintEditText(editor);
  console::RefreshScreen();
  return text != before;
}

// The keys that only move the cursor: after one of them Enter keeps the whole text.
bool IsCursorMove(uint8_t key) {
  return key == 0x04 || key == 0x08 || key == 0x0B || key == 0x13 || key == 0xF0;
}

}  // namespace

void PaintEditText(const EditorState& editor) { PaintFrom(editor, 1); }

bool IsLiteralAt(const EditorState& editor, int32_t column) {
  const int32_t pos = column - static_cast<int32_t>(editor.ValueCol()) + 1;
  // The bound first: positions 0 and Width + 1 are outside the field and its picture.
  if (!InField(editor, pos)) return false;
  const std::string& picture = editor.Picture();
  if (picture.empty() || static_cast<std::size_t>(pos) > picture.size()) return false;
  return !IsTemplateChar(At(picture, pos));
}

bool TypeChar(EditorState& editor, uint8_t ch) {
  Fit(editor);
  const int32_t pos = editor.Pos();
  if (!InField(editor, pos) || !Accepts(editor, pos, ch)) {
    console::SoundBell();
    return false;
  }
  editor.Edited = true;
  Unit().SGChanged = true;
  const uint8_t pictureChar = PictureAt(editor, pos);
  if (pictureChar == '!' || pictureChar == 'A' || pictureChar == 'Y') ch = console::UpCaseChar(ch);
  if (editor.read->PictureFunction == '!') ch = console::UpCaseChar(ch);

  std::string& text = editor.EditText;
  const auto at = static_cast<std::size_t>(pos - 1);
  if (!console::Unit().InsertMode) {
    text[at] = static_cast<char>(ch);
    PaintCell(editor, pos);
  } else {
    const int32_t literal = NextLiteral(editor, pos);
    if (literal == 0) {
      text.insert(at, 1, static_cast<char>(ch));
      text.pop_back();  // the last character of the field is lost
    } else {
      // The character just before the literal is lost; the literal stays.
      const auto lit = static_cast<std::size_t>(literal - 1);
      text = text.substr(0, at) + static_cast<char>(ch) + text.substr(at, lit - 1 - at) + text.substr(lit);
    }
    PaintFrom(editor, pos);
  }
  if (editor.Cursor == editor.LastCol() && Unit().SGConfirm) console::SoundBell();  // the field is full
  console::RefreshScreen();
  return true;
}

void DeleteChar(EditorState& editor) { DeleteAt(editor, editor.Pos()); }

void DeleteWord(EditorState& editor) {
  Fit(editor);
  const int32_t pos = editor.Pos();
  if (!InField(editor, pos)) return;
  const auto current = [&] { return At(editor.EditText, pos); };
  if (current() == kBlank) {
    while (DeleteAt(editor, pos) && current() == kBlank) {
    }
  } else {
    const FormsState& u = Unit();
    while (DeleteAt(editor, pos) && (u.LetterChars.test(current()) || u.DigitChars.test(current()))) {
    }
  }
}

void ClearToEnd(EditorState& editor) {
  Fit(editor);
  const int32_t pos = editor.Pos();
  if (!InField(editor, pos)) return;
  Unit().SGChanged = true;
  for (int32_t p = pos; p <= editor.Width(); ++p) editor.EditText[static_cast<std::size_t>(p - 1)] = kBlank;
  PutLiterals(editor);  // a date keeps its separators
  PaintEditText(editor);
  console::RefreshScreen();
}

void RepaintText(EditorState& editor) {
  Fit(editor);
  PutLiterals(editor);
  PaintEditText(editor);
  console::RefreshScreen();
}

void WordRight(EditorState& editor) {
  if (editor.Cursor == editor.LastCol() || !editor.Picture().empty()) return;
  Fit(editor);
  const int32_t n = editor.Width();
  int32_t p = editor.Pos();
  if (p < 1 || p >= n) return;
  const std::string& text = editor.EditText;
  do {
    ++p;  // past the rest of the current word
  } while (p < n && At(text, p) != kBlank);
  if (p < n) {
    do {
      ++p;  // past the blanks
    } while (p < n && At(text, p) == kBlank);
  }
  if (At(text, p) == kBlank) {
    // No further word: rest on the last non-blank character, or the first column.
    do {
      --p;
    } while (p >= 1 && At(text, p) == kBlank);
    if (p < 1) p = 1;
  }
  editor.Cursor = static_cast<int32_t>(editor.ValueCol()) + p - 1;
}

void WordLeft(EditorState& editor) {
  if (editor.Cursor == editor.ValueCol() || !editor.Picture().empty()) return;
  Fit(editor);
  int32_t p = editor.Pos();
  if (p < 1 || p > editor.Width()) return;
  const std::string& text = editor.EditText;
  const auto toFirstColumn = [&] { editor.Cursor = editor.ValueCol(); };
  do {
    --p;  // back over the part of the current word before the cursor
  } while (p > 1 && At(text, p) != kBlank);
  if (p <= 1) return toFirstColumn();
  do {
    --p;  // back over the blanks
  } while (p > 1 && At(text, p) == kBlank);
  if (p <= 1) return toFirstColumn();
  do {
    --p;  // back over the previous word
  } while (p > 1 && At(text, p) != kBlank);
  if (At(text, p) == kBlank) ++p;
  editor.Cursor = static_cast<int32_t>(editor.ValueCol()) + p - 1;
}

void AlignDecimal(EditorState& editor) {
  Fit(editor);
  const std::string& text = editor.EditText;
  const std::size_t separator = text.find(Unit().DecimalChar);
  const std::string integerPart = TrimTrailing(TrimLeading(text.substr(0, separator)));
  const bool minus = !integerPart.empty() && integerPart.front() == '-';
  double value = TextToReal(integerPart);
  if (value == 0.0) value = 0.0;  // a typed "-" reads as zero, never as a negative zero
  std::string aligned = RealToText(value, editor.Width(), editor.Decimals());
  // A width too small for the value and its decimals keeps the text as it was.
  if (aligned.size() <= editor.Width()) {
    if (minus && value == 0.0 && editor.Decimals() > 0) {
      const std::size_t at = aligned.find(Unit().DecimalChar);
      if (at != std::string::npos && at > 0) aligned[at - 1] = '-';
    }
    editor.EditText = aligned;
  }
  PaintEditText(editor);
  console::RefreshScreen();
  editor.Cursor = static_cast<int32_t>(editor.LastCol()) - editor.Decimals();  // on the separator
}

void ReformatNumber(EditorState& editor, int32_t enterColumn, uint8_t previousKey) {
  if (!editor.Type().numeric) return;
  Fit(editor);
  std::string text = editor.EditText;
  // What stood at and after the cursor is dropped, unless the cursor was moved there, or a
  // confirmed full field holds it on the last column.
  const bool heldFull = enterColumn == editor.LastCol() && Unit().SGConfirm && editor.FieldFull;
  if (!IsCursorMove(previousKey) && !heldFull) {
    int32_t keep = enterColumn - static_cast<int32_t>(editor.ValueCol());
    if (keep < 0) keep = 0;
    text = TrimTrailing(TrimLeading(text.substr(0, static_cast<std::size_t>(keep))));
  }
  const std::string formatted = RealToText(TextToReal(text), editor.Width(), editor.Decimals());
  if (formatted.size() <= editor.Width()) editor.EditText = formatted;  // else as it was
  PaintEditText(editor);
  console::RefreshScreen();
}

}  // namespace sayget4
