/* A user's C program on the library that forks. Prints "threads <n>" (its
 * threads as main begins), then what each mode says below. A child reaped
 * by the program is reported as "child <how> exited <code> in <ms> ms",
 * "child <how> killed <signal> ..." or "child <how> hung" (not ended within
 * 20 s; then killed).
 *
 *   fork_child exit|_exit|exec-fails|return
 *     one child, forked from main, ends with exit(0), _exit(0), a failed
 *     exec then exit(0), or a return from main.
 *   fork_child live <address> <symbol>
 *     kqi_init against the platform at <address>, ticks of <symbol>
 *     subscribed; from the event callback, three children at the 20th,
 *     30th and 40th tick (exit, _exit, exec-fails); 20 ticks after the
 *     last, kqi_stop. Prints "tick <cum_volume>" per tick, "event <name>"
 *     per other event and "end" once kqi_run returned.
 *   fork_child session <address> <symbol>
 *     as live, with a thread that asks for the account status every 50 ms
 *     throughout. At the 20th tick the callback waits until ticks have
 *     queued up behind it, then forks a child that calls each function of
 *     the library once ("call <name> <code> <ms>", "message <text>") and
 *     _exits; at the 40th it forks one that returns from the callback into
 *     kqi_run ("returned run <code> <ms> events <n>"). kqi_stop at the 80th
 *     tick; then "calls <n> failed <n> slowest <ms>".
 *   fork_child stop-storm <address> <count>
 *     kqi_init, then two threads asking for the account status without a
 *     pause while main forks <count> children one after the other; each
 *     calls kqi_stop and _exits with 0 when it returned 0. Prints
 *     "storm <count> ended <n>" and a line for each child that did not
 *     end well.
 *   fork_child fresh <address> <symbol> <count>
 *     no kqi_init; a thread calls a function that logs in a loop while main
 *     forks <count> children one after the other, each of which runs
 *     kqi_init, asks for the account status, subscribes <symbol> and polls
 *     until a tick arrives ("fresh init <code> query <code> subscribe
 *     <code> tick <0|1>"), then _exits.
 *   fork_child exec-fds <address> <symbol> [<bus url>]
 *     kqi_init (with the message bus at <bus url>), ticks subscribed, then
 *     a child that execs this program as "list-fds", which prints "sockets
 *     <n>": the sockets it holds.
 *   fork_child init-callback <address> <event>
 *     kqi_init, whose callback forks a child when it delivers <event>
 *     (md-connected, td-connected); the child goes back into kqi_init
 *     ("returned init <code> <ms> threads <n> events <n>"). Then ticks of SHSE.600000
 *     until the 40th, printed as in live.
 *   fork_child backtest <address> <directory>
 *     a backtest of two days of one-minute bars, run in <directory>; at the
 *     10th bar the callback forks a child that returns into the replay
 *     ("returned backtest <code> <ms> events <n>"). Then "backtest <code>
 *     bars <n>". backtest-alone: the same backtest without the child. */
#define _GNU_SOURCE
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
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

/* Waits for the child; reports how it ended unless `quiet` and it exited
 * with 0. True when it exited with 0. */
static int reap_child(pid_t child, const char* how, double since, int quiet) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (now_ms() - since > 20000) {
      printf("child %s hung\n", how);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return 0;
    }
    usleep(1000);
  }
  const int ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (quiet && ended_well) return 1;
  if (WIFEXITED(status))
    printf("child %s exited %d in %.0f ms\n", how, WEXITSTATUS(status), now_ms() - since);
  else
    printf("child %s killed %d in %.0f ms\n", how, WTERMSIG(status), now_ms() - since);
  return ended_well;
}

static void reap(pid_t child, const char* how, double since) { reap_child(child, how, since, 0); }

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
static int g_session; /* the session mode's forks in place of live's */
static const char* g_symbol;
static pid_t g_strategy;    /* the process that runs the strategy */
static int g_returned_child; /* this is the child forked to return into kqi_run */
static int g_child_events;   /* callbacks in a child: there must be none */
static double g_forked_at;
static pid_t g_run_child;

/* A thread of the strategy that asks for the account status until told to
 * stop, `pause_us` apart; its slowest answer and its failures. */
struct Asker {
  pthread_t thread;
  int pause_us;
  volatile int stop;
  int calls, failed;
  double slowest;
};

static void* ask(void* arg) {
  struct Asker* a = (struct Asker*)arg;
  while (!a->stop) {
    AccountStatus* rows = NULL;
    int count = 0;
    const double t = now_ms();
    const int rc = kqi_get_account_status(NULL, &rows, &count);
    const double took = now_ms() - t;
    ++a->calls;
    if (rc != 0) {
      ++a->failed;
      printf("call failed %d %s\n", rc, kqi_get_ext_errormsg());
    }
    if (took > a->slowest) a->slowest = took;
    if (a->pause_us) usleep((useconds_t)a->pause_us);
  }
  return NULL;
}

static void start_asking(struct Asker* a, int pause_us) {
  memset(a, 0, sizeof *a);
  a->pause_us = pause_us;
  pthread_create(&a->thread, NULL, &ask, a);
}

static void stop_asking(struct Asker* a) {
  if (a->stop) return;
  a->stop = 1;
  pthread_join(a->thread, NULL);
}

static struct Asker g_asker; /* the session mode's */

static void report(const char* name, int rc, double since) {
  printf("call %s %d %.0f\n", name, rc, now_ms() - since);
}

/* In a child of the session: each function of the library once, timed. */
static void call_each(void) {
  AccountStatus* rows = NULL;
  int count = 0;
  double t = now_ms();
  report("kqi_get_account_status", kqi_get_account_status(NULL, &rows, &count), t);
  printf("message %s\n", kqi_get_ext_errormsg());
  t = now_ms();
  report("kqi_subscribe", kqi_subscribe(g_symbol, "tick", false), t);
  t = now_ms();
  report("kqi_unsubscribe", kqi_unsubscribe(g_symbol, "tick"), t);
  t = now_ms();
  report("kqi_poll", kqi_poll(), t);
  t = now_ms();
  report("kqi_run", kqi_run(), t);
  t = now_ms();
  report("kqi_init", kqi_init(), t);
  t = now_ms();
  report("kqi_user_timer", kqi_user_timer(1000, 0), t);
  t = now_ms();
  report("kqi_stop", kqi_stop(), t);
  t = now_ms();
  report("kqi_set_token", kqi_set_token("tok-2"), t);
  printf("version %s\n", kqi_get_c_version());
  printf("text %s\n", kqi_strerror(1030));
  printf("callbacks in the child %d\n", g_child_events);
  fflush(stdout);
  _exit(0);
}

static void session_forks(void) {
  if (g_ticks == 20) {
    /* Ticks keep arriving meanwhile: the queue holds them at the fork. */
    usleep(300 * 1000);
    fflush(stdout);
    const double since = now_ms();
    const pid_t child = fork();
    if (child == 0) call_each();
    if (child < 0) printf("fork failed\n");
    if (child > 0) reap(child, "calls", since);
  } else if (g_ticks == 40) {
    fflush(stdout);
    g_forked_at = now_ms();
    const pid_t child = fork();
    if (child == 0) {
      g_returned_child = 1; /* back into kqi_run */
    } else if (child < 0) {
      printf("fork failed\n");
    } else {
      g_run_child = child;
    }
  } else if (g_ticks == 80) {
    /* Its last call answered first: a stop ends the calls in flight. */
    stop_asking(&g_asker);
    kqi_stop();
  }
}

static void on_event(const char* name, const void* data, int size) {
  if (getpid() != g_strategy) {
    ++g_child_events;
    printf("child event %s\n", name);
    return;
  }
  if (strcmp(name, "data.api.Tick") != 0) {
    printf("event %s\n", name);
    return;
  }
  if (size != (int)sizeof(Tick)) return;
  const Tick* tick = (const Tick*)data;
  printf("tick %.0f\n", tick->cum_volume);
  ++g_ticks;
  if (g_session) {
    session_forks();
    return;
  }
  if (g_ticks % 10 == 0 && g_ticks >= 20 && g_ticks <= 40) {
    fork_and_reap(kLiveWays[(g_ticks - 20) / 10]);
    g_last_fork_at = g_ticks;
  }
  if (g_last_fork_at == 40 && g_ticks == 60) kqi_stop();
}

/* Settings and kqi_init against the platform at `address`; 0 when it
 * started. */
static int start_session(const char* address) {
  kqi_set_token("tok");
  kqi_set_strategy_id("strat-1");
  kqi_set_serv_addr(address);
  kqi_set_event_callback(&on_event);
  kqi_set_mode(1);
  const int rc = kqi_init();
  if (rc != 0) printf("init %d %s\n", rc, kqi_get_ext_errormsg());
  return rc;
}

static int live(const char* address, const char* symbol, int session) {
  g_session = session;
  g_symbol = symbol;
  if (start_session(address) != 0) return 1;
  int rc = kqi_subscribe(symbol, "tick", false);
  if (rc != 0) {
    printf("subscribe %d\n", rc);
    return 1;
  }
  if (session) start_asking(&g_asker, 50 * 1000);
  rc = kqi_run();
  if (g_returned_child) {
    printf("returned run %d %.0f events %d\n", rc, now_ms() - g_forked_at, g_child_events);
    fflush(stdout);
    _exit(0);
  }
  if (session) {
    stop_asking(&g_asker);
    printf("calls %d failed %d slowest %.0f\n", g_asker.calls, g_asker.failed, g_asker.slowest);
    if (g_run_child > 0) reap(g_run_child, "run", g_forked_at);
  }
  printf("end %d\n", rc);
  return 0;
}

static int stop_storm(const char* address, int count) {
  if (start_session(address) != 0) return 1;
  struct Asker askers[2];
  for (int i = 0; i < 2; ++i) start_asking(&askers[i], 0);
  int ended = 0;
  for (int i = 0; i < count; ++i) {
    fflush(stdout);
    const double since = now_ms();
    const pid_t child = fork();
    if (child == 0) _exit(kqi_stop() == 0 ? 0 : 3);
    if (child < 0) {
      printf("fork failed\n");
      continue;
    }
    ended += reap_child(child, "stop", since, 1);
  }
  for (int i = 0; i < 2; ++i) stop_asking(&askers[i]);
  printf("storm %d ended %d\n", count, ended);
  return 0;
}

static volatile int g_stop_logging;
static atomic_int g_logged;

/* A call that fails and logs (an unusable frequency), opening nothing. */
static void* log_in_a_loop(void* arg) {
  (void)arg;
  while (!g_stop_logging) {
    kqi_unsubscribe(g_symbol, "no-such-frequency");
    atomic_store(&g_logged, 1);
  }
  return NULL;
}

static void fresh_child(const char* address) {
  g_strategy = getpid();  /* its session is its own */
  const int init = start_session(address);
  AccountStatus* rows = NULL;
  int count = 0;
  const int query = kqi_get_account_status(NULL, &rows, &count);
  const int subscribe = kqi_subscribe(g_symbol, "tick", false);
  for (int i = 0; i < 30 && g_ticks == 0; ++i) kqi_poll();
  printf("fresh init %d query %d subscribe %d tick %d\n", init, query, subscribe, g_ticks > 0);
  fflush(stdout);
  _exit(0);
}

static int fresh(const char* address, const char* symbol, int count) {
  g_symbol = symbol;
  pthread_t logger;
  pthread_create(&logger, NULL, &log_in_a_loop, NULL);
  /* Forks begin once the thread logs: a thread still starting allocates
   * inside the C library, outside any call of ours, and a sanitizer whose
   * allocator does not hold its locks across a fork would leave the child
   * one of them held. */
  while (!atomic_load(&g_logged)) usleep(1000);
  for (int i = 0; i < count; ++i) {
    fflush(stdout);
    const double since = now_ms();
    const pid_t child = fork();
    if (child == 0) fresh_child(address);
    if (child < 0) printf("fork failed\n");
    if (child > 0) reap(child, "fresh", since);
  }
  g_stop_logging = 1;
  pthread_join(logger, NULL);
  return 0;
}

static int list_fds(void) {
  int sockets = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return 1;
  for (struct dirent* e; (e = readdir(d));) {
    if (e->d_name[0] == '.') continue;
    char path[300], target[256];
    snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n < 0) continue;
    target[n] = '\0';
    if (strncmp(target, "socket:", 7) == 0) {
      ++sockets;
      printf("fd %s %s\n", e->d_name, target);
    }
  }
  closedir(d);
  printf("sockets %d\n", sockets);
  return 0;
}

static int exec_fds(const char* self, const char* address, const char* symbol, const char* bus) {
  if (bus) kqi_set_bus_info(bus, "", "");
  if (start_session(address) != 0) return 1;
  if (kqi_subscribe(symbol, "tick", false) != 0) return 1;
  fflush(stdout);
  const double since = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    execl(self, self, "list-fds", (char*)NULL);
    _exit(127);
  }
  if (child > 0) reap(child, "exec", since);
  return 0;
}

static const char* g_fork_on;

static void on_init_event(const char* name, const void* data, int size) {
  if (!name) return;
  if (getpid() != g_strategy) {
    ++g_child_events;
    return;
  }
  if (strcmp(name, "data.api.Tick") == 0 && size == (int)sizeof(Tick)) {
    printf("tick %.0f\n", ((const Tick*)data)->cum_volume);
    if (++g_ticks == 40) kqi_stop();
    return;
  }
  printf("event %s\n", name);
  if (strcmp(name, g_fork_on) != 0 || g_run_child) return;
  fflush(stdout);
  g_forked_at = now_ms();
  const pid_t child = fork();
  if (child == 0) g_returned_child = 1; /* back into kqi_init */
  if (child < 0) printf("fork failed\n");
  if (child > 0) g_run_child = child;
}

static int init_callback(const char* address, const char* event) {
  g_fork_on = event;
  kqi_set_token("tok");
  kqi_set_strategy_id("strat-1");
  kqi_set_serv_addr(address);
  kqi_set_event_callback(&on_init_event);
  kqi_set_mode(1);
  int rc = kqi_init();
  if (g_returned_child) {
    printf("returned init %d %.0f threads %d events %d\n", rc, now_ms() - g_forked_at, count_threads(),
           g_child_events);
    fflush(stdout);
    _exit(0);
  }
  if (g_run_child > 0) reap(g_run_child, "init", g_forked_at);
  if (rc != 0) {
    printf("init %d %s\n", rc, kqi_get_ext_errormsg());
    return 1;
  }
  if (kqi_subscribe("SHSE.600000", "tick", false) != 0) return 1;
  rc = kqi_run();
  printf("end %d\n", rc);
  return 0;
}

static int g_bars;

static void on_backtest_event(const char* name, const void* data, int size) {
  (void)data;
  (void)size;
  if (getpid() != g_strategy) {
    ++g_child_events;
    return;
  }
  if (strcmp(name, "data.api.Bar") != 0) {
    printf("event %s\n", name);
    return;
  }
  if (++g_bars != 10 || !g_session) return;
  fflush(stdout);
  g_forked_at = now_ms();
  const pid_t child = fork();
  if (child == 0) g_returned_child = 1; /* back into the replay */
  if (child < 0) printf("fork failed\n");
  if (child > 0) g_run_child = child;
}

static int backtest(const char* address, const char* dir, int fork_one) {
  g_session = fork_one;
  /* The replay's cache goes to ./kqcache. */
  if (chdir(dir) != 0) return 1;
  kqi_set_token("tok");
  kqi_set_strategy_id("strat-bt");
  kqi_set_mode(2);
  kqi_set_serv_addr(address);
  kqi_set_backtest_config("2024-03-04 09:00:00", "2024-03-05 15:00:00", 1000000.0, 1.0, 0.0001, 0.0, 0.0, 0.0, 0.0,
                          0, 0, 1);
  kqi_set_event_callback(&on_backtest_event);
  if (kqi_subscribe("SHSE.600000", "60s", false) != 0) return 1;
  const int rc = kqi_run();
  if (g_returned_child) {
    printf("returned backtest %d %.0f events %d\n", rc, now_ms() - g_forked_at, g_child_events);
    fflush(stdout);
    _exit(0);
  }
  if (g_run_child > 0) reap(g_run_child, "backtest", g_forked_at);
  printf("backtest %d bars %d\n", rc, g_bars);
  return 0;
}

int main(int argc, char** argv) {
  g_strategy = getpid();
  printf("threads %d\n", count_threads());
  if (argc == 4 && strcmp(argv[1], "live") == 0) return live(argv[2], argv[3], 0);
  if (argc == 4 && strcmp(argv[1], "session") == 0) return live(argv[2], argv[3], 1);
  if (argc == 4 && strcmp(argv[1], "stop-storm") == 0) return stop_storm(argv[2], atoi(argv[3]));
  if (argc == 5 && strcmp(argv[1], "fresh") == 0) return fresh(argv[2], argv[3], atoi(argv[4]));
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "exec-fds") == 0)
    return exec_fds(argv[0], argv[2], argv[3], argc == 5 ? argv[4] : NULL);
  if (argc == 4 && strcmp(argv[1], "init-callback") == 0) return init_callback(argv[2], argv[3]);
  if (argc == 2 && strcmp(argv[1], "list-fds") == 0) return list_fds();
  if (argc == 4 && strcmp(argv[1], "backtest") == 0) return backtest(argv[2], argv[3], 1);
  if (argc == 4 && strcmp(argv[1], "backtest-alone") == 0) return backtest(argv[2], argv[3], 0);
  if (argc != 2) {
    fprintf(stderr,
            "usage: %s exit|_exit|exec-fails|return | live|session ADDRESS SYMBOL | exec-fds ADDRESS SYMBOL [BUS] | "
            "stop-storm ADDRESS COUNT | fresh ADDRESS SYMBOL COUNT | backtest|backtest-alone ADDRESS DIRECTORY | "
            "init-callback ADDRESS EVENT\n",
            argv[0]);
    return 2;
  }
  printf("version %s\n", kqi_get_c_version());
  fork_and_reap(argv[1]);
  return 0;
}
