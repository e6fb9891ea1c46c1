/* A host written in C: loads QVR800ImgPrcs with dlopen, looks every export
 * up by name, prints a small colour page from JSON settings and writes what
 * it received (layer streams appended at their finish calls) to a file.
 *   c_host LIBRARY OUTPUT [WIDTH HEIGHT BAND [unload|end]]
 * With "unload" or "end" the host sends one band and then leaves the job
 * open: it unloads the library and ends, or just ends, with exit code 9, as a
 * host does on its error road. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "job/imgprcs_api.h"

struct buffer {
  uint8_t* data;
  size_t size, capacity;
};

struct host {
  struct buffer streams[4];
  int failed;
};

static int append(struct buffer* b, const uint8_t* data, size_t n) {
  if (b->size + n > b->capacity) {
    size_t c = b->capacity ? b->capacity : 65536;
    while (c < b->size + n) c *= 2;
    uint8_t* p = realloc(b->data, c);
    if (!p) return -1;
    b->data = p;
    b->capacity = c;
  }
  if (n) memcpy(b->data + b->size, data, n);
  b->size += n;
  return 0;
}

static int32_t write_data(const uint8_t* data, uint32_t length, void* user, int32_t pad, int32_t stream,
                          int32_t finish) {
  struct host* h = user;
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  if (stream < 0 || stream > 3) return -1;
  if (finish) {
    if (stream == 0 || append(&h->streams[0], h->streams[stream].data, h->streams[stream].size)) return -1;
    h->streams[stream].size = 0;
    return 0;
  }
  if (append(&h->streams[stream], data, length)) return -1;
  if (pad && (h->streams[stream].size % 4)) append(&h->streams[stream], zeros, 4 - h->streams[stream].size % 4);
  return 0;
}

#define LOOKUP(var, name)                         \
  var = (void*)0;                                 \
  *(void**)(&var) = dlsym(lib, name);             \
  if (!var) {                                     \
    fprintf(stderr, "missing export %s\n", name); \
    return 3;                                     \
  }

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: c_host LIBRARY OUTPUT [WIDTH HEIGHT BAND [unload|end]]\n");
    return 2;
  }
  const int w = argc > 3 ? atoi(argv[3]) : 400, h = argc > 4 ? atoi(argv[4]) : 300;
  const int bandLines = argc > 5 ? atoi(argv[5]) : 32;
  const char* leave = argc > 6 ? argv[6] : "";
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  int32_t (*version)(void);
  void* (*open_json)(const char*, int32_t, void*, QvWriteDataCallback, int32_t*);
  int32_t (*band)(void*, const uint8_t*, const QvBandHeader*, int32_t, int32_t, int32_t);
  int32_t (*end_page)(void*, int32_t);
  int32_t (*close_job)(void*);
  LOOKUP(version, "GetInfoVersion");
  LOOKUP(open_json, "OpenTVImgProcessJson");
  LOOKUP(band, "TVImgProcess");
  LOOKUP(end_page, "TVEndPage");
  LOOKUP(close_job, "CloseTVImgProcessParam");
  if (version() != 1) return 4;

  struct host host;
  memset(&host, 0, sizeof host);
  int32_t rc = 0;
  void* job = open_json("{\"byInk\":2,\"byPlatenSize\":7,\"szJobName\":\"c host\",\"bFileOutput\":true}", w, &host,
                        write_data, &rc);
  if (!job || job == (void*)~(uintptr_t)0) {
    fprintf(stderr, "open: %d\n", rc);
    return 5;
  }
  uint8_t* rgb = malloc((size_t)w * 3 * bandLines);
  for (int top = 0; top < h && rc == 0; top += bandLines) {
    const int n = top + bandLines <= h ? bandLines : h - top;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = rgb + ((size_t)y * w + x) * 3;
        const int inside = x > w / 8 && x < w * 7 / 8 && top + y > h / 8 && top + y < h * 7 / 8;
        p[0] = inside ? (uint8_t)(x * 255 / w) : 255;
        p[1] = inside ? (uint8_t)((top + y) * 255 / h) : 255;
        p[2] = inside ? 90 : 255;
      }
    QvBandHeader header = {40, w, n, 1, 24, 0, 0, 0, 0, 0, 0};
    rc = band(job, rgb, &header, top, 0, 0);
    if (*leave) {
      /* The job stays open, its workers busy with the band just sent. */
      free(rgb);
      if (rc != 0) return 8;
      if (strcmp(leave, "unload") == 0 && dlclose(lib) != 0) return 10;
      /* The host's own work goes on a moment before it ends. */
      const struct timespec moment = {0, 100 * 1000 * 1000};
      nanosleep(&moment, NULL);
      return 9;
    }
  }
  free(rgb);
  if (rc == 0) rc = end_page(job, 0);
  const int32_t closed = close_job(job);
  if (rc != 0 || closed != 0) {
    fprintf(stderr, "job: %d close: %d\n", rc, closed);
    return 6;
  }
  FILE* f = fopen(argv[2], "wb");
  if (!f || fwrite(host.streams[0].data, 1, host.streams[0].size, f) != host.streams[0].size) return 7;
  fclose(f);
  printf("%zu bytes\n", host.streams[0].size);
  for (int i = 0; i < 4; ++i) free(host.streams[i].data);
  dlclose(lib);
  return 0;
}
