// The bake sample world's script module: its entity classes.
content/Bake/Bake.ssc
