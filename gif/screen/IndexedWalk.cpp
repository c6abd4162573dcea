/*
 * Walks a GIF keeping its screen as one byte per pixel, each byte a place in the caller's list of
 * colours. Next reads a frame, raises for anything the byte screen cannot hold, maps the frame's
 * table to places (reusing the mapping while the table repeats) and draws the clipped image into
 * the canvas. Draw tries a branch-free row of the two most recent indices first. Otherwise it
 * falls back to a per-pixel lookup, which also updates that pair of indices for the next row.
 */
#include "gif/screen/IndexedWalk.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "gif/screen/Screen.h"
#include "platform/Errors.h"

namespace leafloom {

namespace {

// Packs red, green and blue into 24 bits, so distinct colours always give distinct keys.
std::uint32_t KeyOf(const ColorTriple& colour) {
  return std::uint32_t{colour.Red} | (std::uint32_t{colour.Green} << 8) |
         (std::uint32_t{colour.Blue} << 16);
}

// A row of two indices a and b (and of the transparent one, clear, when Transparent) drawn as
// their places without a lookup per pixel: a loop the compiler vectorises. False when the row
// holds another index; the caller then draws it again by lookup, which puts every pixel right.
template <bool Transparent>
bool DrawTwoIndexRow(const std::uint8_t* __restrict row, std::uint8_t* __restrict out,
                     std::int32_t count, std::uint8_t a, std::uint8_t b, std::uint8_t clear,
                     std::uint8_t placeA, std::uint8_t placeB) {
  // Selects a place without a branch: drawn = placeB ^ (swap & isA). With placeA 5 and placeB 3,
  // swap is 6, so an a pixel gets 3 ^ 6 = 5 and any other gets 3.
  const std::uint8_t swap = placeA ^ placeB;
  std::uint8_t unknown = 0;
  for (std::int32_t x = 0; x < count; ++x) {
    const std::uint8_t isA = 0u - std::uint8_t{row[x] == a};
    const std::uint8_t isB = 0u - std::uint8_t{row[x] == b};
    const std::uint8_t keep = Transparent ? 0u - std::uint8_t{row[x] == clear} : 0u;
    // A pixel matching none of a, b or clear leaves bits set here. Its byte may already be written
    // wrongly, but the caller then redraws the whole row by lookup.
    unknown |= static_cast<std::uint8_t>(~(isA | isB | keep));
    const std::uint8_t drawn = placeB ^ (swap & isA);
    // Where keep is all ones, the canvas byte stays as it was, so transparent pixels show the
    // screen beneath.
    out[x] = static_cast<std::uint8_t>((out[x] & keep) | (drawn & ~keep));
  }
  return unknown == 0;
}

[[noreturn]] void RaiseCannot(const std::string& why) {
  RaiseGifError("Cannot walk by indices: " + why);
}

}  // namespace

IndexedWalk::IndexedWalk(TStream& stream, std::span<const ColorTriple> colours, ReaderLimits limits)
    : frames_(stream, limits), colours_(colours) {
  frames_.RequireScreenWithinLimits();
  if (colours_.size() > 256) RaiseCannot("more than 256 colours");
  canvas_.assign(std::size_t{Screen().Width} * Screen().Height, 0);
}

void IndexedWalk::MapTable(std::span<const ColorTriple> table) {
  if (mapped_ && std::equal(table.begin(), table.end(), mappedTable_.begin(), mappedTable_.end()))
    return;
  std::unordered_map<std::uint32_t, std::uint8_t> places;
  // Going from the end means the lowest place wins for a key, which is why the map is filled
  // backward.
  for (std::size_t i = colours_.size(); i-- > 0;)
    places[KeyOf(colours_[i])] = static_cast<std::uint8_t>(i);
  // All 256 indices are mapped, so any byte in the data has an entry. Those past the table's end
  // are looked up as black.
  for (std::size_t i = 0; i < place_.size(); ++i) {
    // An index the table lacks shows black.
    const auto found = places.find(KeyOf(i < table.size() ? table[i] : ColorTriple{}));
    place_[i] = found != places.end() ? found->second : 0;
    unplaced_[i] = found != places.end() ? 0 : 1;
  }
  mappedTable_.assign(table.begin(), table.end());
  mapped_ = true;
}

bool IndexedWalk::Next() {
  if (!frames_.Next()) return false;
  const GraphicControlRecord* control = frames_.Control();
  if (TakesBack(DisposalOf(control))) RaiseCannot("a frame is disposed of");
  // The data is padded with the background index, but any status other than Complete raises.
  if (frames_.ReadIndices(decoder_, indices_, Screen().BackgroundIndex) != LZWStatus::Complete)
    RaiseCannot("an image's data is damaged");
  MapTable(frames_.Table());
  Draw(frames_.Image(), control);
  delay_ = control ? control->Delay : 0;
  return true;
}

void IndexedWalk::Draw(const ImageRecord& image, const GraphicControlRecord* control) {
  const std::int32_t width = Screen().Width, height = Screen().Height;
  const ImagePlacement& place = image.Place;
  const auto [left, top, right, bottom] = ClipToScreen(place, width, height);
  // The clip is checked before any pixel is drawn, so a first image that misses part of the screen
  // raises with the canvas untouched.
  if (first_ && (left != 0 || top != 0 || right != width || bottom != height))
    RaiseCannot("the first image leaves part of the screen empty");
  const bool transparent = control != nullptr && control->Transparent;
  const std::uint8_t clear = transparent ? control->TransparentIndex : 0;
  const std::int32_t areaWidth = right - left;
  // The two drawing indices of the last row that held others; the first pixel's to begin with.
  std::uint8_t a = indices_.empty() ? 0 : indices_[0], b = a;
  std::uint8_t unplaced = 0, kept = 0;
  for (std::int32_t y = top; y < bottom && areaWidth > 0; ++y) {
    const std::uint8_t* row = indices_.data() +
                              static_cast<std::size_t>(y - place.Top) * place.Width +
                              (left - place.Left);
    std::uint8_t* out = canvas_.data() + static_cast<std::ptrdiff_t>(y) * width + left;
    // The fast path is taken only when both indices have places. Otherwise the slow loop runs,
    // which also records unplaced colours.
    if (unplaced_[a] == 0 && unplaced_[b] == 0 &&
        (transparent
             ? DrawTwoIndexRow<true>(row, out, areaWidth, a, b, clear, place_[a], place_[b])
             : DrawTwoIndexRow<false>(row, out, areaWidth, a, b, clear, place_[a], place_[b]))) {
      // The fast path does not say whether it kept a pixel, so on the first image the row is
      // searched for the clear index.
      if (first_ && transparent && std::find(row, row + areaWidth, clear) != row + areaWidth)
        kept = 1;
      continue;
    }
    for (std::int32_t x = 0; x < areaWidth; ++x) {
      const std::uint8_t index = row[x];
      if (transparent && index == clear) {
        kept = 1;
        continue;
      }
      out[x] = place_[index];
      unplaced |= unplaced_[index];
      // The pair changes only on a new index: with a = 2, b = 7, meeting 9 gives a = 9, b = 2.
      if (index != a) {
        b = a;
        a = index;
      }
    }
  }
  // These raise only after the whole image is drawn, so the canvas may already hold part of it.
  if (unplaced != 0) RaiseCannot("a colour outside the list");
  if (first_ && kept != 0) RaiseCannot("the first image leaves part of the screen empty");
  first_ = false;
}

}  // namespace leafloom
