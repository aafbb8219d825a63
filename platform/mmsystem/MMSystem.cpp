/*
 * Plays sounds and MIDI files for the program or, when a test hook is set, turns each call into a
 * line of text handed to that hook instead. PlaySoundW goes through one libcanberra context,
 * created on first use, and a single sound id, so each new sound cancels the one before.
 * mciSendStringW starts fluidsynth as a child process for "play" and keeps its pid, so a later
 * "play" or "stop" terminates and reaps that child first. The hook, the context and the pid are
 * process-wide state.
 */
#include "MMSystem.h"

#include <canberra.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

#include "Rtl.h"

extern char** environ;

namespace {

// A function-local static, so the hook is constructed on first use, whichever call comes first.
TMultimediaHook& Hook() {
  static TMultimediaHook hook;
  return hook;
}

// Created once; if creation fails, the null result is kept and every later PlaySoundW without a
// hook returns false.
ca_context* Context() {
  static ca_context* context = [] {
    ca_context* c = nullptr;
    if (ca_context_create(&c) != CA_SUCCESS) return static_cast<ca_context*>(nullptr);
    return c;
  }();
  return context;
}

// Every sound is played under this one id, so ca_context_cancel with it stops whatever PlaySoundW
// started last.
constexpr uint32_t kSoundId = 1;
// Pid of the running fluidsynth child, 0 when there is none.
pid_t midiPlayer = 0;

// Waiting after the signal reaps the child so it does not stay behind as a zombie; waitpid blocks
// until it exits.
void StopMidi() {
  if (midiPlayer > 0) {
    ::kill(midiPlayer, SIGTERM);
    ::waitpid(midiPlayer, nullptr, 0);
    midiPlayer = 0;
  }
}

// Strips every byte up to and including the space, control characters too, from both ends; "  play
// x\r\n" gives "play x".
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

}  // namespace

TMultimediaHook SetMultimediaHook(TMultimediaHook hook) {
  TMultimediaHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

bool PlaySoundW(const char16_t* sound, void*, uint32_t flags) {
  const std::string name = sound ? Utf16ToUtf8(sound) : std::string();
  if (Hook()) {
    char hex[16];
    // Flags 0x20001 (SND_FILENAME | SND_ASYNC) are written as "20001".
    std::snprintf(hex, sizeof hex, "%X", flags);
    return Hook()("PlaySound " + name + " " + hex);
  }
  ca_context* c = Context();
  if (c == nullptr) return false;
  // Cancelling before the null check makes a null sound a stop request that succeeds.
  ca_context_cancel(c, kSoundId);
  if (sound == nullptr) return true;
  const char* property = (flags & SND_FILENAME) ? CA_PROP_MEDIA_FILENAME : CA_PROP_EVENT_ID;
  return ca_context_play(c, kSoundId, property, name.c_str(), nullptr) == CA_SUCCESS;
}

uint32_t mciSendStringW(const char16_t* command, char16_t*, uint32_t, void*) {
  const std::string text = command ? Trim(Utf16ToUtf8(command)) : std::string();
  if (Hook()) return Hook()("mci " + text) ? 0 : MCIERR_UNRECOGNIZED_COMMAND;
  // For "play \"a b.mid\"", verb is "play" and file is the quoted rest, unquoted just below to a
  // b.mid.
  const size_t blank = text.find(' ');
  const std::string verb = text.substr(0, blank);
  std::string file = blank == std::string::npos ? std::string() : Trim(text.substr(blank + 1));
  // A quoted path is one argument, blanks and all.
  if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
  if (verb == "stop") {
    StopMidi();
    return 0;
  }
  if (verb != "play" || file.empty()) return MCIERR_UNRECOGNIZED_COMMAND;
  // Only one MIDI child runs at a time.
  StopMidi();
  std::string program = "fluidsynth";
  std::vector<char*> args = {program.data(), const_cast<char*>("-i"), const_cast<char*>("-q"),
                             const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH; a fluidsynth that cannot be found or started gives a non-zero
  // result here.
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return MCIERR_CANNOT_LOAD_DRIVER;
  midiPlayer = pid;
  return 0;
}
