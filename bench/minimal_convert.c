/* The least a converter from a .dmp file to a workbook has to do, as a yardstick for the
 * program's own "convert": read the text, decode the transfer, write one sheet per section with
 * the same cells through the same workbook library.
 *
 *     minimal_convert DUMP.dmp OUT.xlsx
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <xlsxwriter.h>

#define MAX_SHEET_NAME 31

/* Indexed by a record's first byte, so only 0 to 3 may reach it; the scan for a section's end in
   main sees to that. */
static const char *const kTypeNames[] = {"CSA", "CSB", "STD", "EOC"};
static const char *const kHeaders[] = {"TypeShot",  "Length",     "Depth IN",
                                       "Depth OUT", "Heading IN", "Heading OUT",
                                       "Pitch IN",  "Pitch OUT",  "Marker"};

/* Returns the decoded bytes, which the caller frees, or NULL when the file cannot be opened or
   read in full. */
static unsigned char *read_dmp(const char *path, size_t *count) {
  FILE *in = fopen(path, "rb");
  if (!in) return NULL;
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  char *text = malloc((size_t)size + 1);
  if (!text || fread(text, 1, (size_t)size, in) != (size_t)size) {
    fclose(in);
    free(text);
    return NULL;
  }
  fclose(in);
  text[size] = '\0';
  /* Each value takes at least a digit and its semicolon, so half the text's length is room enough. */
  unsigned char *bytes = malloc((size_t)size / 2 + 1);
  size_t n = 0;
  for (char *p = text; *p;) {
    char *end;
    long value = strtol(p, &end, 10);
    /* Reading ends quietly at the first thing that is not a number followed by a semicolon; the
       values before it are kept. strtol itself skips line breaks and spaces. */
    if (end == p || *end != ';') break;
    bytes[n++] = (unsigned char)value;
    p = end + 1;
  }
  free(text);
  *count = n;
  return bytes;
}

/* Big-endian two's complement: the bytes 255 and 56 make 65336, which becomes -200. */
static int s16(const unsigned char *b) {
  int v = b[0] * 256 + b[1];
  return v >= 32768 ? v - 65536 : v;
}

/* Writes to `out` a sheet name that differs from the first `count` entries of `taken`, ignoring
   case as Excel does. A second "S01" becomes "S01(2)", a third "S01(3)". */
static void sheet_name(const char *name, char taken[][MAX_SHEET_NAME + 1], int count, char *out) {
  char base[MAX_SHEET_NAME + 1];
  size_t len = 0;
  /* Stopping at 27 characters leaves four of the 31 for a suffix such as "(99)". */
  for (const char *p = name; *p && len < MAX_SHEET_NAME - 4; ++p) {
    unsigned char c = (unsigned char)*p;
    base[len++] = c == ' ' ? 'X' : (strchr(":;<=>?@[]*/\\", c) || c < 0x20 || c == 0x7f) ? '_' : c;
  }
  base[len] = '\0';
  if (len == 0) strcpy(base, "_");
  if (base[0] == '\'') base[0] = '_';
  if (base[strlen(base) - 1] == '\'') base[strlen(base) - 1] = '_';
  strcpy(out, base);
  for (int n = 2;; ++n) {
    int clash = strcasecmp(out, "Sheet1") == 0;
    for (int i = 0; i < count && !clash; ++i) clash = strcasecmp(out, taken[i]) == 0;
    if (!clash) return;
    snprintf(out, MAX_SHEET_NAME + 1, "%s(%d)", base, n);
  }
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: minimal_convert DUMP.dmp OUT.xlsx\n");
    return 2;
  }
  size_t n = 0;
  unsigned char *b = read_dmp(argv[1], &n);
  if (!b) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  lxw_workbook *workbook = workbook_new(argv[2]);
  if (!workbook) return 1;

  int capacity = 64, sheets = 0;
  char(*taken)[MAX_SHEET_NAME + 1] = malloc((size_t)capacity * sizeof *taken);
  size_t p = 0;
  /* With fewer than two bytes the limit is 0, since the unsigned subtraction would wrap round. */
  const size_t limit = n >= 2 ? n - 2 : 0;
  while (p < limit) {
    while (p < n && b[p] != 2) ++p;
    /* Steps past the 2 that opens a section, or stops when none is left. */
    if (p++ >= n) break;
    while (p < n && (b[p] < 16 || b[p] > 23)) ++p;
    if (p + 9 > n) break;
    struct tm date = {0};
    /* tm_year counts from 1900 and the byte from 2000: 23 gives 123, the year 2023. Months count
       from 0. */
    date.tm_year = 100 + b[p];
    date.tm_mon = b[p + 1] - 1;
    date.tm_mday = b[p + 2];
    date.tm_hour = b[p + 3];
    date.tm_min = b[p + 4];
    /* timegm carries fields that are out of range, so 30 February 2023 turns into 2 March, and
       works in UTC, so the local time zone cannot shift the date. */
    time_t seconds = timegm(&date);
    gmtime_r(&seconds, &date);
    char name[4] = {(char)b[p + 5], (char)b[p + 6], (char)b[p + 7], 0};
    /* A name byte above 127 or a direction other than 0 or 1 ends the conversion; sheets already
       added are still saved. */
    if ((b[p + 5] | b[p + 6] | b[p + 7]) & 0x80 || b[p + 8] > 1) break;
    const int direction = b[p + 8];
    p += 9;

    /* Find the section's end first: a section is written only once it is closed. */
    size_t end = p;
    int closed = 0, closedByKind = 0, shots = 0;
    while (end < n) {
      /* A byte above 3 is no shot type, so it closes the section without being a shot of it. */
      if (b[end] > 3) {
        closed = closedByKind = 1;
        break;
      }
      /* A record is 16 bytes: type, seven 16-bit values, marker. One cut short leaves the section
         open, and it is then dropped whole. */
      if (end + 16 > n) break;
      ++shots;
      end += 16;
      /* The EOC record closes the section but is counted as a shot, so it gets a row too. */
      if (b[end - 16] == 3) {
        closed = 1;
        break;
      }
    }
    if (!closed) break;

    /* Must come before sheet_name, which writes the new name into the slot at `sheets`. */
    if (sheets == capacity) taken = realloc(taken, (size_t)(capacity *= 2) * sizeof *taken);
    /* Only the slots before `sheets` are compared, so the name being built never clashes with
       itself. */
    sheet_name(name, taken, sheets, taken[sheets]);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, taken[sheets]);
    ++sheets;
    if (!sheet) return 1;
    char text[64];
    worksheet_write_string(sheet, 0, 0, name, NULL);
    snprintf(text, sizeof text, "Direction: %s", direction ? "SURVEY_OUT" : "SURVEY_IN");
    worksheet_write_string(sheet, 1, 0, text, NULL);
    worksheet_write_string(sheet, 1, 1, "Unit: METRIC", NULL);
    strftime(text, sizeof text, "Date: %Y-%m-%d", &date);
    worksheet_write_string(sheet, 2, 0, text, NULL);
    for (int col = 0; col < 9; ++col)
      worksheet_write_string(sheet, 4, (lxw_col_t)col, kHeaders[col], NULL);
    /* Moves p on together with the row, so it ends where the scan stopped. */
    for (int k = 0; k < shots; ++k, p += 16) {
      const unsigned char *r = b + p;
      const lxw_row_t row = (lxw_row_t)(5 + k);
      worksheet_write_string(sheet, row, 0, kTypeNames[r[0]], NULL);
      /* The record holds the headings before the length, the sheet after the depths, hence the
         jumping offsets. Lengths and depths are in hundredths (1234 gives 12.34), angles in
         tenths. */
      worksheet_write_number(sheet, row, 1, s16(r + 5) / 100.0, NULL);
      worksheet_write_number(sheet, row, 2, s16(r + 7) / 100.0, NULL);
      worksheet_write_number(sheet, row, 3, s16(r + 9) / 100.0, NULL);
      worksheet_write_number(sheet, row, 4, s16(r + 1) / 10.0, NULL);
      worksheet_write_number(sheet, row, 5, s16(r + 3) / 10.0, NULL);
      worksheet_write_number(sheet, row, 6, s16(r + 11) / 10.0, NULL);
      worksheet_write_number(sheet, row, 7, s16(r + 13) / 10.0, NULL);
      worksheet_write_number(sheet, row, 8, r[15], NULL);
    }
    if (closedByKind) ++p;
  }
  /* A workbook needs at least one sheet, so a dump without a closed section gives an empty one. */
  if (sheets == 0) workbook_add_worksheet(workbook, "Sheet1");
  free(taken);
  free(b);
  /* The file is written only here, so a bad output path shows up as this error. */
  lxw_error error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) {
    fprintf(stderr, "cannot write %s: %s\n", argv[2], lxw_strerror(error));
    return 1;
  }
  return 0;
}
