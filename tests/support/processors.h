// The processors this process may run on (its affinity, where the system has one).
#pragma once

unsigned processors();
