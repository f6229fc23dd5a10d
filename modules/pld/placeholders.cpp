// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
// Every entry of the family is built.
