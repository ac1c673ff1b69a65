// The sample world's script module: its entity classes.
content/Sample.ssc
