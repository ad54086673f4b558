#include "driver.h"
#include "stations.h"
void RegisterStationScript(const char *) {}
