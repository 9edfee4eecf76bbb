// Read by jemalloc when the manager links it. Memory freed after a burst (a
// first ingestion, a large answer) goes back to the system within a second
// instead of ten: a resident service should not keep its peak.
extern "C" {
// NOLINTNEXTLINE: the name and type are jemalloc's.
const char* malloc_conf = "dirty_decay_ms:1000,muzzy_decay_ms:0";
}
