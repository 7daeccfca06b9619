#include "Shell/DeskLoginLaunch.h"

namespace DeskLoginLaunch {

void ensureDefault() {}

}
