/*
 * Answers the stored status and connection as they stand, without locking.
 */
#include "common/GenericComms.h"

GenericComms::~GenericComms() = default;

int GenericComms::IsOpen() { return status; }

void* GenericComms::GetConnection() { return connection; }
