// The engine library's entry points and start-up sequence live in this folder.
