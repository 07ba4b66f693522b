/* rounds.c: wall time by interleaved rounds. Each round runs every program once, in an order shuffled
 * afresh, each with the same fixed environment and with standard output on /dev/null, and times it from
 * spawn to exit. Programs measured in one round share the machine's state of that moment, so the ratio of
 * two programs is taken round by round: a drift of the machine moves both sides of it alike.
 *
 *   bench-rounds ROUNDS ENVIRONMENT_FILE REFERENCES PROGRAM...
 *
 * REFERENCES is the index (from 0) of the program that the others are compared with, or a comma-separated
 * list of one such index a program. For each program it prints one line: its median time in microseconds,
 * then the median of its per-round ratios to its reference, and their first and third quartiles. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kWarmupRounds = 20, kMostPrograms = 16, kMostVariables = 64 };

static char* environment[kMostVariables + 1];

static void ReadEnvironment(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    perror(path);
    exit(2);
  }
  char line[4096];
  int count = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '\0' || line[0] == '#' || strchr(line, '=') == NULL) continue;
    if (count == kMostVariables) break;
    environment[count++] = strdup(line);
  }
  fclose(file);
}

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static double RunOnce(char* program, posix_spawn_file_actions_t* actions) {
  char* arguments[] = {program, NULL};
  pid_t child;
  int status;
  double start = Now();
  if (posix_spawn(&child, program, actions, NULL, arguments, environment) != 0 ||
      waitpid(child, &status, 0) != child) {
    perror(program);
    exit(2);
  }
  double seconds = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed\n", program);
    exit(2);
  }
  return seconds;
}

static int Ascending(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* The value at fraction q of the sorted values, between neighbours. */
static double Quantile(double* values, int count, double q) {
  qsort(values, (size_t)count, sizeof *values, Ascending);
  double at = q * (count - 1);
  int below = (int)at;
  if (below + 1 >= count) return values[count - 1];
  return values[below] + (at - below) * (values[below + 1] - values[below]);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: bench-rounds ROUNDS ENVIRONMENT_FILE REFERENCE PROGRAM...\n");
    return 2;
  }
  int rounds = atoi(argv[1]);
  int count = argc - 4;
  char** programs = argv + 4;
  if (rounds < 1 || count > kMostPrograms) return 2;
  int reference[kMostPrograms];
  const char* index = argv[3];
  for (int p = 0; p < count; ++p) {
    char* end;
    long value = strtol(index, &end, 10);
    if (end == index || value < 0 || value >= count) return 2;
    reference[p] = (int)value;
    if (*end == ',') index = end + 1;
  }
  ReadEnvironment(argv[2]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  double* seconds = malloc(sizeof(double) * (size_t)(rounds * count));
  double* column = malloc(sizeof(double) * (size_t)rounds);
  if (seconds == NULL || column == NULL) return 2;
  srand((unsigned)time(NULL) ^ (unsigned)getpid());
  int order[kMostPrograms];
  for (int i = 0; i < count; ++i) order[i] = i;
  for (int round = -kWarmupRounds; round < rounds; ++round) {
    for (int i = count - 1; i > 0; --i) {
      int j = rand() % (i + 1);
      int kept = order[i];
      order[i] = order[j];
      order[j] = kept;
    }
    for (int i = 0; i < count; ++i) {
      double taken = RunOnce(programs[order[i]], &actions);
      if (round >= 0) seconds[round * count + order[i]] = taken;
    }
  }

  for (int p = 0; p < count; ++p) {
    for (int round = 0; round < rounds; ++round) column[round] = seconds[round * count + p];
    double median = Quantile(column, rounds, 0.5);
    for (int round = 0; round < rounds; ++round)
      column[round] = seconds[round * count + p] / seconds[round * count + reference[p]];
    double low = Quantile(column, rounds, 0.25);
    double ratio = Quantile(column, rounds, 0.5);
    double high = Quantile(column, rounds, 0.75);
    printf("%s %.1f %.4f %.4f %.4f\n", programs[p], median * 1e6, ratio, low, high);
  }
  return 0;
}
