#include "Crc.h"
