#include "zandrel/pro_front.h"

namespace app {

bool PRO = false;
ProFront* PRO_FRONT = nullptr;

}  // namespace app
