// The command line of the examples: "--name value" or "--name=value",
// "--help" for the usage, and a refusal (with the usage) of any other word,
// a flag without its value, a number that is not one or out of range.
//
//   ExampleOptions opts("live_strategy", "A live strategy on the C API.");
//   opts.text("--serv-addr", "HOST:PORT", "discovery address", &addr);
//   opts.number("--events", "N", "events before stopping", 1, 1000000, &limit);
//   if (int status = opts.parse(argc, argv); status >= 0) return status;
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class ExampleOptions {
 public:
  ExampleOptions(const char* program, const char* purpose) : program_(program), purpose_(purpose) {}

  // A text flag; `*out` keeps its default unless the flag is given (an
  // empty default is not shown).
  void text(const char* name, const char* meta, const char* help, std::string* out) {
    flags_.push_back({name, meta, help, out, nullptr, 0, 0});
  }
  // A whole number in [min, max].
  void number(const char* name, const char* meta, const char* help, long min, long max, long* out) {
    flags_.push_back({name, meta, help, nullptr, out, min, max});
  }

  // -1 when the program goes on; otherwise the status to exit with: 0 after
  // --help, 2 for a command line it refuses.
  int parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      const char* word = argv[i];
      if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        usage(stdout);
        return 0;
      }
      const char* eq = std::strchr(word, '=');
      const std::string name = eq ? std::string(word, eq - word) : std::string(word);
      const Flag* flag = find(name);
      if (!flag) return refuse("unknown argument", word);
      const char* value = nullptr;
      if (eq) {
        value = eq + 1;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return refuse("no value for", word);
      }
      if (flag->text) {
        *flag->text = value;
        continue;
      }
      errno = 0;
      char* end = nullptr;
      const long n = std::strtol(value, &end, 10);
      if (errno != 0 || end == value || *end != '\0' || n < flag->min || n > flag->max) {
        std::fprintf(stderr, "%s: %s needs a whole number from %ld to %ld, not '%s'\n", program_, flag->name,
                     flag->min, flag->max, value);
        return 2;
      }
      *flag->number = n;
    }
    return -1;
  }

  void usage(FILE* to) const {
    std::fprintf(to, "usage: %s [options]\n%s\n\noptions (--name value or --name=value):\n", program_, purpose_);
    for (const Flag& f : flags_) {
      std::string left = std::string(f.name) + " " + f.meta;
      std::string current = f.text ? (f.text->empty() ? "" : " (default \"" + *f.text + "\")")
                                   : " (default " + std::to_string(*f.number) + ")";
      std::fprintf(to, "  %-22s %s%s\n", left.c_str(), f.help, current.c_str());
    }
    std::fprintf(to, "  %-22s this text\n", "--help");
  }

 private:
  struct Flag {
    const char* name;
    const char* meta;
    const char* help;
    std::string* text;
    long* number;
    long min, max;
  };

  const Flag* find(const std::string& name) const {
    for (const Flag& f : flags_)
      if (name == f.name) return &f;
    return nullptr;
  }

  int refuse(const char* why, const char* word) const {
    std::fprintf(stderr, "%s: %s '%s'\n", program_, why, word);
    usage(stderr);
    return 2;
  }

  const char* program_;
  const char* purpose_;
  std::vector<Flag> flags_;
};
