/*
 * Defines the virtual destructor through which CSound deletes either reader.
 */
#include "sound/sound_file.h"

CSoundFile::~CSoundFile() = default;
