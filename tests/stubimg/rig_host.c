/* A C host for one sister model's stand-in image library: it loads the
 * library by its path, checks the version answer and the functions present,
 * passes both records filled with distinct patterns by value through the
 * model's calling convention and reads back identical bytes and trailing
 * arguments, checks the transfer-layer head and that a chosen call fails
 * with a chosen code at each site.
 *
 *   rig_host_<model> <library> <version or -> <end page 0|1> <trans 0|1> [<sp 0|1>]
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include QV_RIG_HEADER

/* Takes a library through one good job from open to close, then through a second job in which one
   function at a time is told to fail. Each function is looked up by name at run time, so an absent
   one shows as NULL and not as a link error, and the types declared here must match the library's
   own, as the lookup cannot check them. Results come back three ways: return codes, the journal
   text, and the bytes Output gathers from stream 0. CHECK counts faults and carries on; the count
   decides the exit status. */
typedef QV_RIG_AREA Area;
typedef QV_RIG_PARAM Param;
/* Both records are passed by value, so their size and layout decide where the arguments after them
   lie. A wrong record type would garble the width, the user context and the function pointer as
   well. */
typedef void* (*OpenFn)(Area, Param, int32_t, void*, QvImgWriteData, int32_t*);
typedef const char* (*JournalFn)(void);
typedef void (*ResetFn)(void);
typedef void (*FailFn)(const char*, int32_t);
typedef int32_t (*RecordFn)(const char*, uint8_t*, int32_t);
typedef int32_t (*SpFn)(void*, const uint8_t*, const uint8_t*, const QvImgBandHeader*, int32_t, int32_t, int32_t);

static int failures = 0;
/* Does not leave the function on a fault, so a pointer needed afterwards has to be tested again,
   as main does for the controls. The message's arguments are evaluated only on a fault. */
#define CHECK(c, ...)                                 \
  do {                                                \
    if (!(c)) {                                       \
      fprintf(stderr, "%s:%d: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                   \
      fputc('\n', stderr);                            \
      ++failures;                                     \
    }                                                 \
  } while (0)

/* What the output function received on stream 0, and the user contexts seen. */
static uint8_t stream0[4096];
/* Never set back, so stream0 begins with the first bytes of the first job. A chunk that would not
   fit whole is dropped. */
static size_t stream0Size = 0;
static int userMismatch = 0;
static int userTag;

static int32_t Output(const uint8_t* data, uint32_t length, void* user, int32_t pad, int32_t stream, int32_t finish) {
  (void)pad;
  (void)finish;
  /* The address of userTag serves as the mark; its value plays no part. */
  if (user != &userTag) userMismatch = 1;
  if (stream == 0 && data && stream0Size + length <= sizeof stream0) {
    memcpy(stream0 + stream0Size, data, length);
    stream0Size += length;
  }
  return 0;
}

static void* Sym(void* dl, const char* name) { return dlsym(dl, name); }

static void* OpenJob(void* dl, const Area* area, const Param* param, int32_t width, int32_t* rc) {
  OpenFn open = (OpenFn)Sym(dl, "OpenTVImgProcessParam");
  return open(*area, *param, width, &userTag, Output, rc);
}

static int Contains(const char* text, const char* part) { return strstr(text, part) != NULL; }

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s <library> <version|-> <end page> <trans> [<sp>]\n", argv[0]);
    return 2;
  }
  /* "-" says that the version function must be absent; any number, 0 included, says that it must
     be there. */
  const int hasVersion = strcmp(argv[2], "-") != 0;
  const int version = hasVersion ? atoi(argv[2]) : 0;
  const int hasEndPage = atoi(argv[3]), hasTrans = atoi(argv[4]), hasSp = argc > 5 ? atoi(argv[5]) : 0;

  /* RTLD_NOW resolves the library's symbols at load, so one that cannot be found fails here and
     not in the middle of a job. RTLD_LOCAL keeps its names out of later lookups by other
     libraries. */
  void* dl = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  JournalFn journal = (JournalFn)Sym(dl, "StubJournal");
  ResetFn reset = (ResetFn)Sym(dl, "StubReset");
  FailFn fail = (FailFn)Sym(dl, "StubFail");
  RecordFn record = (RecordFn)Sym(dl, "StubRecord");
  CHECK(journal && reset && fail && record, "the recorder's controls are missing");
  /* Everything below calls through these four, so the run cannot go on without them. */
  if (!journal || !reset || !fail || !record) return 1;

  /* The functions present, and none of the JSON open. */
  QvImgGetInfoVersionFn getVersion = (QvImgGetInfoVersionFn)Sym(dl, "GetInfoVersion");
  /* Compared both ways: a function that is there against expectation is as much a fault as an
     absent one. */
  CHECK((getVersion != NULL) == hasVersion, "GetInfoVersion present: %d", getVersion != NULL);
  if (getVersion) CHECK(getVersion() == version, "version %d, expected %d", getVersion(), version);
  CHECK((Sym(dl, "TVEndPage") != NULL) == hasEndPage, "TVEndPage presence");
  CHECK((Sym(dl, "TVMakeTransFile") != NULL) == hasTrans, "TVMakeTransFile presence");
  CHECK((Sym(dl, "TVImgProcess_RGBA_SP") != NULL) == hasSp, "TVImgProcess_RGBA_SP presence");
  CHECK(Sym(dl, "OpenTVImgProcessJson") == NULL, "a sister library has no JSON open");

  /* The records by value: distinct patterns in, identical bytes back. */
  static Area area;
  static Param param;
  /* The factors 7 and 13 are odd, so any 256 bytes in a row are all different and a shifted copy
     shows. The area starts 1, 8, 15 and the parameters 255, 242, 229, so swapped records show as
     well. */
  for (size_t i = 0; i < sizeof area.bytes; ++i) area.bytes[i] = (uint8_t)(i * 7 + 1);
  for (size_t i = 0; i < sizeof param.bytes; ++i) param.bytes[i] = (uint8_t)(255 - i * 13);
  reset();
  /* Preset to a failure, so an open that does not write its result is noticed. */
  int32_t rc = -1;
  void* job = OpenJob(dl, &area, &param, 1234, &rc);
  CHECK(rc == 0 && job, "open rc %d", rc);
  static uint8_t back[4096];
  /* With no buffer, the control only returns the size of the record it kept. */
  CHECK(record("area", NULL, 0) == (int32_t)sizeof area.bytes, "area size %d", record("area", NULL, 0));
  CHECK(record("param", NULL, 0) == (int32_t)sizeof param.bytes, "param size %d", record("param", NULL, 0));
  record("area", back, sizeof back);
  CHECK(memcmp(back, area.bytes, sizeof area.bytes) == 0, "area bytes differ");
  record("param", back, sizeof back);
  CHECK(memcmp(back, param.bytes, sizeof param.bytes) == 0, "param bytes differ");
  /* The blank after the number is part of the match; without it 12345 would pass too. */
  CHECK(Contains(journal(), "OpenTVImgProcessParam width=1234 "), "width not passed: %s", journal());

  /* Transfer mode: stream 0 begins with the transfer-layer head record. */
  QvImgOpenTransFileFn openTrans = (QvImgOpenTransFileFn)Sym(dl, "OpenTVMakeTransFileParam");
  /* Has to come before the first band: the library writes the head only into a job whose stream 0
     has not started. The width's two bytes differ, so 0x1234 shows their order in the head, and
     the journal gives it as 4660. */
  void* writer = openTrans(job, 0x1234, 2, 7, &rc);
  CHECK(rc == 0, "transfer open rc %d", rc);
  static const uint8_t head[16] = {0x23, 0x23, 0, 0, 0, 0, 0, 0x08, 0x12, 0x34, 2, 7, 0, 0, 0, 0};
  CHECK(stream0Size >= 16 && memcmp(stream0, head, 16) == 0, "transfer head (%zu bytes)", stream0Size);
  CHECK(Contains(journal(), "OpenTVMakeTransFileParam width=4660 byte=2 platen=7"), "writer arguments");
  ((QvImgCloseTransFileFn)Sym(dl, "CloseTVMakeTransFileParam"))(writer);

  /* Bands keep their trailing words and first line; the extra plane is hashed. */
  uint8_t lines[2 * 3 * 4];
  uint8_t extra[2 * 3 * 2];
  for (size_t i = 0; i < sizeof lines; ++i) lines[i] = (uint8_t)i;
  for (size_t i = 0; i < sizeof extra; ++i) extra[i] = (uint8_t)(0xA0 + i);
  /* Two pixels by three lines, to fit the arrays above: 2 * 3 * 4 = 24 bytes of RGBA and 2 * 3 * 2
     = 12 bytes of the extra plane. */
  QvImgBandHeader header = {40, 2, 3, 1, 32, 0, 0, 0, 0, 0, 0};
  QvImgProcessFn rgba = (QvImgProcessFn)Sym(dl, "TVImgProcess_RGBA");
  CHECK(rgba(job, lines, &header, 9, 0, 0) == 0, "RGBA band");
  CHECK(Contains(journal(), "TVImgProcess_RGBA top=9 lines=3 width=2 bpp=32 planes=1 args=0,0 data="),
        "RGBA band journal: %s", journal());
  if (hasSp) {
    SpFn sp = (SpFn)Sym(dl, "TVImgProcess_RGBA_SP");
    CHECK(sp(job, lines, extra, &header, 12, 5, 6) == 0, "SP band");
    CHECK(Contains(journal(), "TVImgProcess_RGBA_SP top=12 lines=3 width=2 bpp=32 planes=1 args=5,6 data="),
          "SP band journal: %s", journal());
    CHECK(Contains(journal(), " extra="), "the extra plane's hash is recorded");
  }
  if (hasEndPage) CHECK(((QvImgEndPageFn)Sym(dl, "TVEndPage"))(job, 0) == 0, "end page");
  CHECK(((QvImgCloseFn)Sym(dl, "CloseTVImgProcessParam"))(job) == 0, "close");
  CHECK(!userMismatch, "the output function got another user context");

  /* A chosen call fails with a chosen code, at each site. */
  {
    fail("OpenTVImgProcessParam", -31);
    /* Preset to success here, so that -31 can only come from the call. */
    rc = 0;
    OpenJob(dl, &area, &param, 8, &rc);
    CHECK(rc == -31, "open failure rc %d", rc);
    /* Code 0 takes the failure away; the job opened next is used by all the sites below. */
    fail("OpenTVImgProcessParam", 0);
    job = OpenJob(dl, &area, &param, 8, &rc);
    /* The branches below go by position in this list, so a new name or another order means
       changing them too. */
    const char* sites[] = {"OpenTVMakeTransFileParam", "TVImgProcess", "TVImgProcess_RGBA",
                           "TVImgProcess_RGBA_SP",     "TVEndPage",    "TVMakeTransFile",
                           "CloseTVMakeTransFileParam"};
    for (int s = 0; s < 7; ++s) {
      /* An absent function has been judged by the presence checks above and is passed over. */
      if (!Sym(dl, sites[s])) continue;
      /* Each site gets a code of its own, -40 to -46, so an answer meant for another site does not
         pass. */
      const int32_t code = -40 - s;
      fail(sites[s], code);
      int32_t got = 0;
      if (s == 0) {
        openTrans(job, 8, 1, 1, &got);
      } else if (s == 1 || s == 2) {
        /* Both calls can share the buffer: TVImgProcess takes 3 bytes a pixel and so reads only 18
           of its 24 bytes. */
        got = ((QvImgProcessFn)Sym(dl, sites[s]))(job, lines, &header, 0, 0, 0);
      } else if (s == 3) {
        got = ((SpFn)Sym(dl, sites[s]))(job, lines, extra, &header, 0, 0, 0);
      } else if (s == 4) {
        got = ((QvImgEndPageFn)Sym(dl, sites[s]))(job, 0);
      } else {
        fail(sites[s], 0);
        /* The last two sites work on a writer, so one is opened for each; its result goes to rc,
           which leaves got to the call under test. */
        void* w = openTrans(job, 8, 1, 1, &rc);
        fail(sites[s], code);
        got = s == 5 ? ((QvImgTransFileFn)Sym(dl, sites[s]))(w, lines, &header, 0)
                     : ((QvImgCloseTransFileFn)Sym(dl, sites[s]))(w);
        /* A close told to fail has still freed its writer, so only the writer of site 5 is left to
           close. Closing the other again would touch freed memory. */
        if (s == 5) {
          fail(sites[s], 0);
          ((QvImgCloseTransFileFn)Sym(dl, "CloseTVMakeTransFileParam"))(w);
        }
      }
      CHECK(got == code, "%s gave %d, expected %d", sites[s], got, code);
      /* Left in place, a failure would reach later sites: with the writer's open still failing,
         sites 5 and 6 would get no writer. */
      fail(sites[s], 0);
    }
    fail("CloseTVImgProcessParam", -49);
    /* The job is freed although the call returns -49, so it must not be closed again. */
    CHECK(((QvImgCloseFn)Sym(dl, "CloseTVImgProcessParam"))(job) == -49, "close failure");
  }
  reset();
  /* The function pointers taken from the library must not be called after this. */
  dlclose(dl);
  return failures == 0 ? 0 : 1;
}
