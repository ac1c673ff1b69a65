// The scene world's script module: its entity classes.
content/Scene/Scene.ssc
