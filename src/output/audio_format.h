// Which file an audio track becomes, and through which encoder library.
#pragma once

enum class AudioFormat { Mp3, Ogg, Flac };
