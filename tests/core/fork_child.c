/* A user's C program on the library that forks children which end without
 * calling the library. Prints "threads <n>" (its threads as main begins),
 * then per child "child <how> exited <code> in <ms> ms", "child <how>
 * killed <signal> ..." or "child <how> hung" (not ended within 20 s; then
 * killed).
 *
 *   fork_child exit|_exit|exec-fails|return
 *     one child, forked from main, ends with exit(0), _exit(0), a failed
 *     exec then exit(0), or a return from main.
 *   fork_child live <address> <symbol>
 *     kqi_init against the platform at <address>, ticks of <symbol>
 *     subscribed; from the event callback, three children at the 20th,
 *     30th and 40th tick (exit, _exit, exec-fails); 20 ticks after the
 *     last, kqi_stop. Prints "tick <cum_volume>" per tick, "event <name>"
 *     per other event and "end" once kqi_run returned. */
#define _GNU_SOURCE
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "kqcsdk.h"

static int count_threads(void) {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  for (struct dirent* e; (e = readdir(d));)
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* In the child: ends it as `how` says (a return is the caller's). */
static void end_child(const char* how) {
  if (strcmp(how, "_exit") == 0) _exit(0);
  if (strcmp(how, "exec-fails") == 0) execl("/nonexistent/kq-no-such-program", "kq-no-such-program", (char*)NULL);
  if (strcmp(how, "return") != 0) exit(0);
}

static void reap(pid_t child, const char* how, double since) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (now_ms() - since > 20000) {
      printf("child %s hung\n", how);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return;
    }
    usleep(1000);
  }
  if (WIFEXITED(status))
    printf("child %s exited %d in %.0f ms\n", how, WEXITSTATUS(status), now_ms() - since);
  else
    printf("child %s killed %d in %.0f ms\n", how, WTERMSIG(status), now_ms() - since);
}

/* Forks; the child ends as `how` says and the parent reaps it. A child
 * told to return comes back to the caller. */
static void fork_and_reap(const char* how) {
  fflush(stdout);
  const double since = now_ms();
  const pid_t child = fork();
  if (child < 0) {
    printf("fork failed\n");
  } else if (child == 0) {
    end_child(how);
  } else {
    reap(child, how, since);
  }
}

static const char* const kLiveWays[] = {"exit", "_exit", "exec-fails"};
static int g_ticks;
static int g_last_fork_at;

static void on_event(const char* name, const void* data, int size) {
  if (strcmp(name, "data.api.Tick") != 0) {
    printf("event %s\n", name);
    return;
  }
  if (size != (int)sizeof(Tick)) return;
  const Tick* tick = (const Tick*)data;
  printf("tick %.0f\n", tick->cum_volume);
  ++g_ticks;
  if (g_ticks % 10 == 0 && g_ticks >= 20 && g_ticks <= 40) {
    fork_and_reap(kLiveWays[(g_ticks - 20) / 10]);
    g_last_fork_at = g_ticks;
  }
  if (g_last_fork_at == 40 && g_ticks == 60) kqi_stop();
}

static int live(const char* address, const char* symbol) {
  kqi_set_token("tok");
  kqi_set_strategy_id("strat-1");
  kqi_set_serv_addr(address);
  kqi_set_event_callback(&on_event);
  kqi_set_mode(1);
  int rc = kqi_init();
  if (rc != 0) {
    printf("init %d %s\n", rc, kqi_get_ext_errormsg());
    return 1;
  }
  rc = kqi_subscribe(symbol, "tick", false);
  if (rc != 0) {
    printf("subscribe %d\n", rc);
    return 1;
  }
  rc = kqi_run();
  printf("end %d\n", rc);
  return 0;
}

int main(int argc, char** argv) {
  printf("threads %d\n", count_threads());
  if (argc == 4 && strcmp(argv[1], "live") == 0) return live(argv[2], argv[3]);
  if (argc != 2) {
    fprintf(stderr, "usage: %s exit|_exit|exec-fails|return | live ADDRESS SYMBOL\n", argv[0]);
    return 2;
  }
  printf("version %s\n", kqi_get_c_version());
  fork_and_reap(argv[1]);
  return 0;
}
