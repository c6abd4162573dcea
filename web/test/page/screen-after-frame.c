/* The screen of a GIF after frame N, as giflib decodes it, for the page's tests to compare the
 * phone's screen with: writes the width and height as two 32-bit little-endian numbers, then
 * width * height RGBA pixels, alpha 0 where no frame has drawn.
 *   screen-after-frame FILE N > screen.rgba */
#include <gif_lib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: screen-after-frame FILE N\n");
    return 2;
  }
  int error = 0;
  GifFileType* gif = DGifOpenFileName(argv[1], &error);
  /* DGifSlurp reads every frame into SavedImages. When opening fails, gif is NULL and the reason
     comes from the error out-parameter instead. */
  if (gif == NULL || DGifSlurp(gif) != GIF_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], GifErrorString(gif ? gif->Error : error));
    return 1;
  }
  /* atoi yields 0 for text that is not a number, so such an argument selects the first frame. */
  const int target = atoi(argv[2]);
  if (target < 0 || target >= gif->ImageCount) {
    fprintf(stderr, "%s: no frame %d of %d\n", argv[1], target, gif->ImageCount);
    return 1;
  }
  const int width = gif->SWidth, height = gif->SHeight;
  /* calloc zeroes the screen, so pixels that no frame draws stay alpha 0. */
  uint8_t* screen = calloc((size_t)width * height, 4);
  uint8_t* saved = malloc((size_t)width * height * 4);
  for (int n = 0; n <= target; ++n) {
    const SavedImage* frame = &gif->SavedImages[n];
    const GifImageDesc* d = &frame->ImageDesc;
    /* These defaults stand when the frame has no graphics control block: no disposal and no
       transparent index. */
    GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, n, &control);
    /* The screen is copied before this frame draws, so the restore further down brings back what
       was there beforehand. */
    if (control.DisposalMode == DISPOSE_PREVIOUS) memcpy(saved, screen, (size_t)width * height * 4);
    const ColorMapObject* map = d->ColorMap ? d->ColorMap : gif->SColorMap;
    for (int y = 0; y < d->Height; ++y)
      for (int x = 0; x < d->Width; ++x) {
        const int sx = d->Left + x, sy = d->Top + y;
        const int index = frame->RasterBits[y * d->Width + x];
        /* Pixels past the screen's right or bottom edge, transparent ones, and indexes outside the
           colour map are skipped, keeping whatever lies beneath. */
        if (sx >= width || sy >= height || index == control.TransparentColor || map == NULL ||
            index >= map->ColorCount)
          continue;
        uint8_t* p = screen + ((size_t)sy * width + sx) * 4;
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
        p[3] = 255;
      }
    /* The target frame's own disposal is never applied, because the output is the screen just
       after it is drawn. */
    if (n == target) break;
    /* The area is cleared to alpha 0, not to a background colour. The row length is clipped: Left
       90 and Width 20 on a 100-wide screen clear 10 pixels. */
    if (control.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = d->Top; y < d->Top + d->Height && y < height; ++y)
        memset(screen + ((size_t)y * width + d->Left) * 4, 0,
               (size_t)(d->Left + d->Width > width ? width - d->Left : d->Width) * 4);
    } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
      memcpy(screen, saved, (size_t)width * height * 4);
    }
  }
  const uint32_t size[2] = {(uint32_t)width, (uint32_t)height};
  fwrite(size, 4, 2, stdout);
  fwrite(screen, 4, (size_t)width * height, stdout);
  return 0;
}
