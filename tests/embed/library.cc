// The embedding project's own libraries: they only need to build.
int EmbeddingLibrary() { return 0; }
