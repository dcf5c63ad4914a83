/*
 * The btree engine's 1.85 interface, declared from its documented form: the
 * engine library ships no header. Plain C so helper programs that talk to the
 * engine directly can use it too.
 */
#ifndef QUON_INTERNAL_DB185_H
#define QUON_INTERNAL_DB185_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the handle operations. */
#define RET_ERROR   (-1)
#define RET_SUCCESS 0
#define RET_SPECIAL 1 /* no such key / no record in that direction */

/* Record descriptor. */
typedef struct {
  void *data;
  size_t size;
} DBT;

/* Operation flags. */
#define R_CURSOR      1
#define R_FIRST       3
#define R_IAFTER      4
#define R_IBEFORE     5
#define R_LAST        6
#define R_NEXT        7
#define R_NOOVERWRITE 8
#define R_PREV        9
#define R_SETCURSOR   10
#define R_RECNOSYNC   11

typedef enum { DB_BTREE, DB_HASH, DB_RECNO } DBTYPE;

/* The handle: the access method's operations behind function pointers. */
typedef struct __db {
  DBTYPE type;
  int (*close)(struct __db *);
  int (*del)(const struct __db *, const DBT *, unsigned int);
  int (*get)(const struct __db *, const DBT *, DBT *, unsigned int);
  int (*put)(const struct __db *, DBT *, const DBT *, unsigned int);
  int (*seq)(const struct __db *, DBT *, DBT *, unsigned int);
  int (*sync)(const struct __db *, unsigned int);
  void *internal;
  int (*fd)(const struct __db *);
} DB;

/* Btree open-time settings; zero fields select the engine's defaults. */
#define R_DUP 0x01 /* several records per key */
typedef struct {
  unsigned long flags;
  unsigned int cachesize;
  int maxkeypage;
  int minkeypage;
  unsigned int psize;
  int (*compare)(const DBT *, const DBT *);
  size_t (*prefix)(const DBT *, const DBT *);
  int lorder;
} BTREEINFO;

/* First word of a btree file's meta page, in the writer's byte order. */
#define BTREEMAGIC   0x053162
#define BTREEVERSION 3

DB *dbopen(const char *file, int flags, int mode, DBTYPE type, const void *openinfo);

/* The engine's own strong name for dbopen: the library's exported dbopen
 * forwards here, so calls never loop back into the forwarder. */
DB *__dbopen(const char *file, int flags, int mode, DBTYPE type, const void *openinfo);

#ifdef __cplusplus
}
#endif

#endif
