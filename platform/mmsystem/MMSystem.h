// The multimedia calls of the program: event sounds and wave files through
// the desktop's sound theme service (libcanberra), MIDI files through the
// command interface, played by fluidsynth when it is installed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t SND_SYNC = 0x0000;
constexpr uint32_t SND_ASYNC = 0x0001;
constexpr uint32_t SND_NODEFAULT = 0x0002;
constexpr uint32_t SND_ALIAS = 0x00010000;
constexpr uint32_t SND_FILENAME = 0x00020000;

constexpr uint32_t MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr uint32_t MCIERR_CANNOT_LOAD_DRIVER = 266;

// Plays an event alias (SND_ALIAS) or a wave file (SND_FILENAME); a null
// sound stops what the program plays. True when the sound was started or
// stopped.
bool PlaySoundW(const char16_t* sound, void* module, uint32_t flags);

// Understands "play FILE" and "stop FILE" (the file name unquoted, to the
// end of the text). 0 on success, else an MCI error code.
uint32_t mciSendStringW(const char16_t* command, char16_t* returnBuffer, uint32_t returnLength, void* callback);

// Tests see every call as a line of text ("PlaySound NAME FLAGS" with FLAGS
// in hexadecimal, "mci COMMAND") instead of hearing it; the hook's result is
// the call's success.
using TMultimediaHook = std::function<bool(const std::string& call)>;
TMultimediaHook SetMultimediaHook(TMultimediaHook hook);
